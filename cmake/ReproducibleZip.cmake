# Run by CPack once it has made the zip (CPACK_POST_BUILD_SCRIPTS) and before it writes the checksum:
# makes the zip again from the same staged files, so that the same sources give the same bytes. CPack's
# own zip lists the files in the order the file system returns them and stamps each with the time it
# was built; this one lists them sorted by name, and every entry gets one time: SOURCE_DATE_EPOCH when
# the environment sets it, else the time of the source's last commit, else that of its CMakeLists.txt.
# The Linux release's .tar.gz is made again the same way (a GNU tar, gzip with no time in its header).

cmake_policy(VERSION 3.25)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
    execute_process(COMMAND git -C ${CPACK_VANTORO_SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_result)
    if(NOT git_result EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        file(TIMESTAMP ${CPACK_VANTORO_SOURCE_DIR}/CMakeLists.txt epoch "%s" UTC)
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No time for the zip's entries (SOURCE_DATE_EPOCH=${epoch})")
endif()

set(staged ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${staged} ${staged}/*)
list(SORT files)
string(REPLACE ";" "\n" list "${files}\n")
set(list_file ${CPACK_TOPLEVEL_DIRECTORY}/reproducible-zip-files.txt)
file(WRITE ${list_file} "${list}")

foreach(zip IN LISTS CPACK_PACKAGE_FILES)
    file(REMOVE ${zip})
    # SOURCE_DATE_EPOCH sets every time an entry records (modified, accessed, created); the zip's DOS
    # times are local times, so the zone is fixed too.
    if(zip MATCHES "\\.tar\\.gz$")
        set(how czf ${zip} --format=gnutar)
    else()
        set(how cf ${zip} --format=zip)
    endif()
    execute_process(
        COMMAND ${CPACK_VANTORO_CMAKE} -E env TZ=UTC0 SOURCE_DATE_EPOCH=${epoch}
            ${CPACK_VANTORO_CMAKE} -E tar ${how} --files-from=${list_file}
        WORKING_DIRECTORY ${staged}
        RESULT_VARIABLE tar_result)
    if(NOT tar_result EQUAL 0)
        message(FATAL_ERROR "Making ${zip} again failed")
    endif()
endforeach()
