# The release: Vantoro-<version>-win64.zip with its checksum file, made by
# `cmake --build build --target package` (CPack). The zip holds one folder, Vantoro, with everything a
# user needs and nothing else: Vantoro.exe, the phone page (webroot/), the user's guide (README.txt), the
# licence (LICENSE.txt), the changes of this version (CHANGES.txt) and the licence notices of everything
# linked into the exe. The folder's name carries no version, so that a new release unpacked over the old
# one replaces it in place, beside the settings file the old one left.
set(VANTORO_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
# The page's third-party modules, into every web root laid out, with their licences for the notices.
include(${PROJECT_SOURCE_DIR}/cmake/PageLibraries.cmake)

# The texts for users have CR LF line ends, for every Notepad; @PROJECT_VERSION@ in them becomes the
# version.
foreach(text package/README.txt:README.txt LICENSE:LICENSE.txt CHANGES.md:CHANGES.txt)
    string(REPLACE ":" ";" text ${text})
    list(GET text 0 source)
    list(GET text 1 name)
    configure_file(${PROJECT_SOURCE_DIR}/${source} ${VANTORO_PACKAGE_DIR}/${name} @ONLY NEWLINE_STYLE CRLF)
endforeach()

set(VANTORO_NOTICES ${VANTORO_PACKAGE_DIR}/THIRD-PARTY-NOTICES.txt)
if(VANTORO_LICENSES_MISSING)
    # Configuring warned already; making the package stops here rather than ship incomplete notices.
    install(CODE "message(FATAL_ERROR \"No licence text of ${VANTORO_LICENSES_MISSING} for the notices: \"
        \"set VANTORO_LICENSE_<NAME> when configuring (see its warnings)\")")
else()
    string(REPLACE ";" "," components "${VANTORO_NOTICE_COMPONENTS}")
    string(REPLACE ";" "," page_components "${VANTORO_PAGE_LICENSES}")
    list(TRANSFORM VANTORO_PAGE_LICENSES PREPEND ${VANTORO_LICENSES}/ OUTPUT_VARIABLE page_license_files)
    list(TRANSFORM page_license_files APPEND .txt)
    add_custom_command(OUTPUT ${VANTORO_NOTICES}
        COMMAND ${CMAKE_COMMAND} -DLICENSES=${VANTORO_LICENSES} -DOUTPUT=${VANTORO_NOTICES}
            -DVERSION=${PROJECT_VERSION} -DCOMPONENTS=${components} -DPAGE_COMPONENTS=${page_components}
            -P ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake ${VANTORO_LICENSES_STAMP} ${page_license_files}
        COMMENT "Writing ${VANTORO_NOTICES}"
        VERBATIM)
    add_custom_target(notices ALL DEPENDS ${VANTORO_NOTICES})
endif()

install(TARGETS Vantoro RUNTIME DESTINATION Vantoro)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/webroot/ DESTINATION Vantoro/webroot)
install(FILES ${VANTORO_PACKAGE_DIR}/README.txt ${VANTORO_PACKAGE_DIR}/LICENSE.txt
    ${VANTORO_PACKAGE_DIR}/CHANGES.txt ${VANTORO_NOTICES} DESTINATION Vantoro)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Vantoro)
set(CPACK_PACKAGE_VENDOR "Vantoro Project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Vantoro-${PROJECT_VERSION}-win64)
# Kept apart: include(CPack) leaves CPACK_PACKAGE_FILE_NAME set to the source package's name.
set(VANTORO_PACKAGE_FILE ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.zip)
# The one folder in the zip is the install destination above.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# <zip>.sha256 beside the zip, one line "<hash>  <zip name>", as `sha256sum -c` reads it.
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The zip is made once more with sorted entries and one fixed time (cmake/ReproducibleZip.cmake), before
# CPack writes the checksum. The exe is stripped when linked, not by CPack.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReproducibleZip.cmake)
set(CPACK_VANTORO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_VANTORO_CMAKE ${CMAKE_COMMAND})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
