# The Linux release: Vantoro-<version>-linux-x86_64.tar.gz with its checksum file, made by
# `cmake --build build-linux --target package` (CPack). As the Windows zip, it holds one folder, Vantoro,
# with the program (vantoro), the phone page (webroot/), the user's guide (README.txt), the licence
# (LICENSE.txt), the changes of this version (CHANGES.txt), a desktop entry with its icons (share/) and
# the licence notices of what the program links: the three libraries compiled in, and the system's
# libraries it loads (Qt 6, Xlib, XTest, XCB, xkbcommon), which are not in the archive. The folder's
# name carries no version, so that a new release unpacked over the old one replaces it in place, beside
# the settings file the old one left.
set(VANTORO_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

# @PROJECT_VERSION@ in the texts becomes the version; the line ends stay LF.
foreach(text package/linux/README.txt:README.txt LICENSE:LICENSE.txt CHANGES.md:CHANGES.txt)
    string(REPLACE ":" ";" text ${text})
    list(GET text 0 source)
    list(GET text 1 name)
    configure_file(${PROJECT_SOURCE_DIR}/${source} ${VANTORO_PACKAGE_DIR}/${name} @ONLY NEWLINE_STYLE LF)
endforeach()

# The licence texts: the three libraries' from the fetched sources (scripts/fetch-third-party.sh), the
# system libraries' from their Debian packages, each NAME.txt with a NAME.source saying where it is from.
set(VANTORO_LICENSES ${CMAKE_BINARY_DIR}/linux-licenses)
file(MAKE_DIRECTORY ${VANTORO_LICENSES})
# The page's third-party modules, into every web root laid out, with their licences for the notices.
include(${PROJECT_SOURCE_DIR}/cmake/PageLibraries.cmake)
foreach(name cpp-httplib tomlplusplus qrcodegen)
    foreach(part txt source)
        configure_file(${VANTORO_THIRD_PARTY}/licenses/${name}.${part} ${VANTORO_LICENSES}/${name}.${part} COPYONLY)
    endforeach()
endforeach()

# name | licence file | the Debian package the library comes from
set(system_licenses
    "qt6|/usr/share/common-licenses/LGPL-3|libqt6widgets6"
    "gpl-3|/usr/share/common-licenses/GPL-3|libqt6widgets6"
    "libx11|/usr/share/doc/libx11-6/copyright|libx11-6"
    "libxtst|/usr/share/doc/libxtst6/copyright|libxtst6"
    "libxcb|/usr/share/doc/libxcb1/copyright|libxcb1"
    "libxkbcommon|/usr/share/doc/libxkbcommon0/copyright|libxkbcommon0"
    "libcrypto|/usr/share/doc/libssl3/copyright|libssl3")
set(VANTORO_LICENSES_MISSING "")
set(system_names "")
foreach(entry IN LISTS system_licenses)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 file)
    list(GET fields 2 package)
    list(APPEND system_names ${name})
    execute_process(COMMAND dpkg-query -W "-f=\${Version}" ${package}
        OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE query_result)
    if(NOT EXISTS ${file} OR NOT query_result EQUAL 0)
        list(APPEND VANTORO_LICENSES_MISSING ${name})
        continue()
    endif()
    configure_file(${file} ${VANTORO_LICENSES}/${name}.txt COPYONLY)
    if(name STREQUAL "qt6" OR name STREQUAL "gpl-3")
        # Qt's own copyright file (/usr/share/doc/libqt6widgets6/copyright) names these licences and
        # refers to Debian's copies of their texts.
        set(source "${file}, the licence that /usr/share/doc/${package}/copyright of the Debian package ${package} ${version} names")
    else()
        set(source "${file} of the Debian package ${package} ${version}")
    endif()
    file(CONFIGURE OUTPUT ${VANTORO_LICENSES}/${name}.source CONTENT "${source}\n" @ONLY)
endforeach()
if(VANTORO_LICENSES_MISSING)
    message(WARNING "No licence text of ${VANTORO_LICENSES_MISSING} for the release's notices: install the "
        "libraries' Debian packages (scripts/setup.sh does). Vantoro builds; making the package stops.")
endif()

set(VANTORO_NOTICES ${VANTORO_PACKAGE_DIR}/THIRD-PARTY-NOTICES.txt)
if(VANTORO_LICENSES_MISSING)
    install(CODE "message(FATAL_ERROR \"No licence text of ${VANTORO_LICENSES_MISSING} for the notices\")")
else()
    string(REPLACE ";" "," system_components "${system_names}")
    file(GLOB license_files ${VANTORO_LICENSES}/*)
    add_custom_command(OUTPUT ${VANTORO_NOTICES}
        COMMAND ${CMAKE_COMMAND} -DLICENSES=${VANTORO_LICENSES} -DOUTPUT=${VANTORO_NOTICES}
            -DVERSION=${PROJECT_VERSION} -DCOMPONENTS=cpp-httplib,tomlplusplus,qrcodegen
            -DSYSTEM_COMPONENTS=${system_components} -DPROGRAM=vantoro -DLINE_ENDS=LF
            -DPAGE_COMPONENTS=noble-ciphers,noble-hashes
            -P ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake ${license_files}
        COMMENT "Writing ${VANTORO_NOTICES}"
        VERBATIM)
    add_custom_target(notices ALL DEPENDS ${VANTORO_NOTICES})
endif()

install(TARGETS vantoro RUNTIME DESTINATION Vantoro)
# The desktop entry and the icon in the hicolor sizes, laid out as under /usr/local/share for whoever
# installs the program for every user (its Exec names vantoro on the PATH). A user's own copy adds its
# entry from the window's context menu instead, naming wherever that copy is.
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/vantoro.desktop DESTINATION Vantoro/share/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/linux/hicolor DESTINATION Vantoro/share/icons)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/webroot/ DESTINATION Vantoro/webroot)
install(FILES ${VANTORO_PACKAGE_DIR}/README.txt ${VANTORO_PACKAGE_DIR}/LICENSE.txt
    ${VANTORO_PACKAGE_DIR}/CHANGES.txt ${VANTORO_NOTICES} DESTINATION Vantoro)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME Vantoro)
set(CPACK_PACKAGE_VENDOR "Vantoro Project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Vantoro-${PROJECT_VERSION}-linux-x86_64)
# Kept apart: include(CPack) leaves CPACK_PACKAGE_FILE_NAME set to the source package's name.
set(VANTORO_PACKAGE_FILE ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The staged copy of the program loses its symbols (the build's own keeps them, for debugging); the
# install step has already dropped the build tree's library paths from it.
set(CPACK_STRIP_FILES ON)
# Made again with sorted entries and one fixed time, before CPack writes the checksum.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReproducibleZip.cmake)
set(CPACK_VANTORO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_VANTORO_CMAKE ${CMAKE_COMMAND})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

if(BUILD_TESTING)
    # The archive, unpacked into a fresh folder and run from there. It comes from the package target,
    # which scripts/test.sh builds before ctest runs.
    vantoro_add_linux_test(test_linux_package ${PROJECT_SOURCE_DIR}/tests/linux/test_linux_package.cpp
        ${PROJECT_SOURCE_DIR}/tests/linux/test_linux_ui_support.cpp)
    target_link_libraries(test_linux_package PRIVATE vantoro_linux_shell)
    target_compile_definitions(test_linux_package PRIVATE
        VANTORO_PACKAGE_PATH="${VANTORO_PACKAGE_FILE}"
        VANTORO_EXE_PATH="$<TARGET_FILE:vantoro>"
        VANTORO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VANTORO_BUILD_DIR="${CMAKE_BINARY_DIR}"
        VANTORO_PAGE_LIBRARIES="${VANTORO_PAGE_LIBRARIES_SOURCE}"
        VANTORO_PAGE_LIBRARY_FILES="${VANTORO_PAGE_LIBRARY_LIST}"
        VANTORO_LICENSES="${VANTORO_LICENSES}")
endif()
