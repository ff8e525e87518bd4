# The release: Vantoro-<version>-win64.zip, made by `cmake --build build --target package` (CPack). The
# zip holds one folder with everything a user needs and nothing else: Vantoro.exe, the phone page
# (webroot/), the user's guide (README.txt) and the licence notices of everything linked into the exe.
set(VANTORO_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

# The guide carries the version; CR LF line ends, for every Notepad.
configure_file(${PROJECT_SOURCE_DIR}/package/README.txt ${VANTORO_PACKAGE_DIR}/README.txt
    @ONLY NEWLINE_STYLE CRLF)

set(VANTORO_NOTICES ${VANTORO_PACKAGE_DIR}/THIRD-PARTY-NOTICES.txt)
add_custom_command(OUTPUT ${VANTORO_NOTICES}
    COMMAND ${CMAKE_COMMAND} -DLICENSES=${VANTORO_THIRD_PARTY}/licenses -DOUTPUT=${VANTORO_NOTICES}
        -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake
    # The fetch script rewrites its stamp whenever it fetches the licence texts anew.
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake ${VANTORO_THIRD_PARTY}/.complete
    COMMENT "Writing ${VANTORO_NOTICES}"
    VERBATIM)
add_custom_target(notices ALL DEPENDS ${VANTORO_NOTICES})

install(TARGETS Vantoro RUNTIME DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/webroot/ DESTINATION webroot)
install(FILES ${VANTORO_PACKAGE_DIR}/README.txt ${VANTORO_NOTICES} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Vantoro)
set(CPACK_PACKAGE_VENDOR "Vantoro Project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Vantoro-${PROJECT_VERSION}-win64)
# Kept apart: include(CPack) leaves CPACK_PACKAGE_FILE_NAME set to the source package's name.
set(VANTORO_PACKAGE_FILE ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.zip)
# One folder in the zip, named like the zip, so that unpacking never scatters files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The exe without its symbol table: less than half the size, and nothing a user needs.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
