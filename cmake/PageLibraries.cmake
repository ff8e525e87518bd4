# The phone page's third-party modules: @noble/ciphers (AES-256-GCM) and @noble/hashes (HKDF, SHA-256),
# audited, MIT-licensed plain ES modules, fetched by `npm ci` in page-libraries/ (scripts/setup.sh) at the
# versions its lock file pins, never committed. The build copies the files the page imports, unchanged,
# into js/lib/noble-<package>/ of each web root it lays out: the page's own copy for the browser tests
# (<build>/webroot, the target `webroot`), the ready folder (dist/Vantoro/webroot) and the release's.
# vantoro.html's import map names the same files; tests/page/unit/modules.test.mjs checks that the two
# lists agree and that every file's imports are among them.
#
# Sets VANTORO_WEBROOT_DIR, the page as it is served (for page_server), and VANTORO_PAGE_LICENSES, the
# NAMEs of the two licence texts written into ${VANTORO_LICENSES} for the notices.

set(VANTORO_PAGE_LIBRARIES_SOURCE ${PROJECT_SOURCE_DIR}/page-libraries/node_modules/@noble)
set(VANTORO_PAGE_LIBRARY_FILES
    ciphers/aes.js ciphers/_polyval.js ciphers/utils.js
    hashes/hkdf.js hashes/hmac.js hashes/sha2.js hashes/_md.js hashes/_u64.js hashes/utils.js)
set(VANTORO_PAGE_LICENSES noble-ciphers noble-hashes)
# The same list separated by commas, for the package tests.
string(REPLACE ";" "," VANTORO_PAGE_LIBRARY_LIST "${VANTORO_PAGE_LIBRARY_FILES}")

foreach(package ciphers hashes)
    if(NOT EXISTS ${VANTORO_PAGE_LIBRARIES_SOURCE}/${package}/LICENSE)
        message(FATAL_ERROR "The phone page's modules are missing (${VANTORO_PAGE_LIBRARIES_SOURCE}/${package}): "
            "run `npm ci` in page-libraries/ (scripts/setup.sh does)")
    endif()
    file(READ ${VANTORO_PAGE_LIBRARIES_SOURCE}/${package}/package.json manifest)
    string(JSON version GET "${manifest}" version)
    configure_file(${VANTORO_PAGE_LIBRARIES_SOURCE}/${package}/LICENSE ${VANTORO_LICENSES}/noble-${package}.txt COPYONLY)
    file(CONFIGURE OUTPUT ${VANTORO_LICENSES}/noble-${package}.source
        CONTENT "LICENSE of the npm package @noble/${package} ${version}\n")
endforeach()

# The copy commands that put the modules into the web root at `root`.
function(vantoro_page_library_commands out root)
    set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${root}/js/lib/noble-ciphers ${root}/js/lib/noble-hashes)
    foreach(file IN LISTS VANTORO_PAGE_LIBRARY_FILES)
        get_filename_component(package ${file} DIRECTORY)
        list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${VANTORO_PAGE_LIBRARIES_SOURCE}/${file} ${root}/js/lib/noble-${package}/)
    endforeach()
    set(${out} ${commands} PARENT_SCOPE)
endfunction()

# The page as the program serves it, for the browser tests.
set(VANTORO_WEBROOT_DIR ${CMAKE_BINARY_DIR}/webroot)
vantoro_page_library_commands(copy_to_webroot ${VANTORO_WEBROOT_DIR})
add_custom_target(webroot ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VANTORO_WEBROOT_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/webroot ${VANTORO_WEBROOT_DIR}
    ${copy_to_webroot}
    COMMENT "Laying out ${VANTORO_WEBROOT_DIR}"
    VERBATIM)

# The ready folder: its target (app/) copies the page's own files afresh each time; these follow.
vantoro_page_library_commands(copy_to_dist ${CMAKE_BINARY_DIR}/dist/Vantoro/webroot)
add_custom_target(dist_page_libraries ALL ${copy_to_dist} VERBATIM)
add_dependencies(dist_page_libraries dist)

# The release's folder.
foreach(file IN LISTS VANTORO_PAGE_LIBRARY_FILES)
    get_filename_component(package ${file} DIRECTORY)
    install(FILES ${VANTORO_PAGE_LIBRARIES_SOURCE}/${file} DESTINATION Vantoro/webroot/js/lib/noble-${package})
endforeach()
