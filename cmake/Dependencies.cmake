# The three libraries Vantoro is built with (cpp-httplib, toml++, qrcodegen) as the target
# vantoro_third_party, and the licence texts of what is linked into the exe, for the release's notices.
#
# VANTORO_DEPENDENCIES says where they come from:
#   debian  scripts/fetch-third-party.sh takes them from Debian's packages into the build folder: the
#           headers Debian installs, cpp-httplib's implementation regenerated from its source package,
#           qrcodegen's sources and every licence text from the source packages. This is the Debian
#           cross build's way; it needs Debian's mirror when a build folder is configured the first time.
#   system  they are installed: found with find_package, else with pkg-config (vcpkg with the manifest
#           vcpkg.json, MSYS2's packages). A qrcodegen without a package can be compiled from its
#           upstream sources instead (VANTORO_QRCODEGEN_SOURCE_DIR). The licence texts are looked up
#           where vcpkg and MSYS2 install them, or named with VANTORO_LICENSE_<NAME>.
#
# Sets:
#   VANTORO_THIRD_PARTY_SCOPE  PUBLIC or INTERFACE: how vantoro_third_party passes its settings on
#   VANTORO_LICENSES           a folder of NAME.txt (the text) and NAME.source (where it was taken from)
#   VANTORO_LICENSES_STAMP     a file that changes whenever the licence texts do
#   VANTORO_NOTICE_COMPONENTS  the NAMEs whose licences the notices carry, in order
#   VANTORO_LICENSES_MISSING   the NAMEs whose licence text was not found (system only)

if(VANTORO_DEPENDENCIES STREQUAL "debian")
    # Fetched into the build tree, never committed. The script returns at once when its folder is
    # complete.
    set(VANTORO_THIRD_PARTY ${CMAKE_BINARY_DIR}/third_party)
    execute_process(
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-third-party.sh ${VANTORO_THIRD_PARTY}
        RESULT_VARIABLE fetch_result)
    if(NOT fetch_result EQUAL 0)
        message(FATAL_ERROR "Fetching the third-party sources from Debian's packages failed (the script's "
            "message is above). Run scripts/setup.sh first; a new build folder also needs Debian's mirror "
            "once. Another system's packages: configure with -DVANTORO_DEPENDENCIES=system")
    endif()

    add_library(vantoro_third_party STATIC
        ${VANTORO_THIRD_PARTY}/src/httplib.cc
        ${VANTORO_THIRD_PARTY}/src/qrcodegen.cpp)
    target_include_directories(vantoro_third_party SYSTEM PUBLIC ${VANTORO_THIRD_PARTY}/include)
    target_link_libraries(vantoro_third_party PUBLIC ws2_32)
    set(VANTORO_THIRD_PARTY_SCOPE PUBLIC)

    set(VANTORO_LICENSES ${VANTORO_THIRD_PARTY}/licenses)
    # The fetch script rewrites its stamp whenever it fetches the licence texts anew.
    set(VANTORO_LICENSES_STAMP ${VANTORO_THIRD_PARTY}/.complete)
    set(VANTORO_NOTICE_COMPONENTS cpp-httplib tomlplusplus qrcodegen mingw-w64-runtime winpthreads)
    set(VANTORO_LICENSES_MISSING "")
    return()
endif()

if(NOT VANTORO_DEPENDENCIES STREQUAL "system")
    message(FATAL_ERROR "VANTORO_DEPENDENCIES=${VANTORO_DEPENDENCIES}: debian or system")
endif()

find_package(PkgConfig QUIET)

# The first of: the package's CMake target, a pkg-config module. Fails with what was looked for.
function(vantoro_find_library out what package target)
    find_package(${package} CONFIG QUIET)
    if(TARGET ${target})
        set(${out} ${target} PARENT_SCOPE)
        return()
    endif()
    if(PKG_CONFIG_FOUND)
        foreach(module IN LISTS ARGN)
            pkg_check_modules(vantoro_pc_${module} QUIET IMPORTED_TARGET ${module})
            if(TARGET PkgConfig::vantoro_pc_${module})
                set(${out} PkgConfig::vantoro_pc_${module} PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endif()
    message(FATAL_ERROR "${what} not found: neither find_package(${package}) nor pkg-config (${ARGN}). "
        "Install its package (see README.md, Building on Windows) or set CMAKE_PREFIX_PATH.")
endfunction()

set(VANTORO_QRCODEGEN_SOURCE_DIR "" CACHE PATH
    "Upstream qrcodegen's cpp folder (qrcodegen.hpp and qrcodegen.cpp), compiled in when set")

if(VANTORO_QRCODEGEN_SOURCE_DIR)
    if(NOT EXISTS ${VANTORO_QRCODEGEN_SOURCE_DIR}/qrcodegen.cpp)
        message(FATAL_ERROR "VANTORO_QRCODEGEN_SOURCE_DIR: no qrcodegen.cpp in ${VANTORO_QRCODEGEN_SOURCE_DIR}")
    endif()
    add_library(vantoro_third_party STATIC ${VANTORO_QRCODEGEN_SOURCE_DIR}/qrcodegen.cpp)
    target_include_directories(vantoro_third_party SYSTEM PUBLIC ${VANTORO_QRCODEGEN_SOURCE_DIR})
    set(VANTORO_THIRD_PARTY_SCOPE PUBLIC)
else()
    add_library(vantoro_third_party INTERFACE)
    set(VANTORO_THIRD_PARTY_SCOPE INTERFACE)
    vantoro_find_library(qrcodegen_library "qrcodegen (the QR Code generator library)"
        nayuki-qr-code-generator nayuki-qr-code-generator::nayuki-qr-code-generator qrcodegencpp qrcodegen)
    target_link_libraries(vantoro_third_party INTERFACE ${qrcodegen_library})
    # The code includes <qrcodegen.hpp>; packages put it in a folder of its own or not.
    find_path(VANTORO_QRCODEGEN_INCLUDE_DIR qrcodegen.hpp
        PATH_SUFFIXES qrcodegen nayuki-qr-code-generator qrcodegencpp)
    if(VANTORO_QRCODEGEN_INCLUDE_DIR)
        target_include_directories(vantoro_third_party SYSTEM INTERFACE ${VANTORO_QRCODEGEN_INCLUDE_DIR})
    endif()
endif()

# cpp-httplib and toml++ are header-only where vcpkg installs them; a package that compiled either
# into a library of its own brings that library along.
vantoro_find_library(httplib_library cpp-httplib httplib httplib::httplib cpp-httplib)
vantoro_find_library(toml_library toml++ tomlplusplus tomlplusplus::tomlplusplus tomlplusplus)
target_link_libraries(vantoro_third_party ${VANTORO_THIRD_PARTY_SCOPE} ${httplib_library} ${toml_library} ws2_32)

# Licence texts: VANTORO_LICENSE_<NAME> when given, else the first file that matches one of the
# patterns under an installation prefix (vcpkg's share/<port>/copyright, MSYS2's share/licenses/<package>).
set(VANTORO_NOTICE_COMPONENTS cpp-httplib tomlplusplus qrcodegen)
if(MINGW)
    # MinGW-w64's runtime and winpthreads are linked in statically, as in the Debian build.
    list(APPEND VANTORO_NOTICE_COMPONENTS mingw-w64-runtime winpthreads)
endif()
set(license_patterns_cpp-httplib share/cpp-httplib/copyright share/licenses/*httplib*/LICENSE*)
set(license_patterns_tomlplusplus share/tomlplusplus/copyright share/licenses/*toml*/LICENSE*)
set(license_patterns_qrcodegen share/nayuki-qr-code-generator/copyright share/licenses/*qr*code*/LICENSE*
    share/licenses/*qrcodegen*/LICENSE*)
set(license_patterns_mingw-w64-runtime share/licenses/*crt*/COPYING.MinGW-w64-runtime*
    share/licenses/*mingw-w64*/COPYING.MinGW-w64-runtime*)
set(license_patterns_winpthreads share/licenses/*winpthreads*/COPYING*)

set(license_prefixes ${CMAKE_PREFIX_PATH})
if(DEFINED VCPKG_INSTALLED_DIR AND DEFINED VCPKG_TARGET_TRIPLET)
    list(APPEND license_prefixes ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET})
endif()
# MSYS2: the compiler lives in <prefix>/bin, e.g. /ucrt64/bin/g++.exe.
get_filename_component(compiler_bin ${CMAKE_CXX_COMPILER} DIRECTORY)
get_filename_component(compiler_prefix ${compiler_bin} DIRECTORY)
list(APPEND license_prefixes ${compiler_prefix})

set(VANTORO_LICENSES ${CMAKE_BINARY_DIR}/third_party/licenses)
set(VANTORO_LICENSES_STAMP ${VANTORO_LICENSES}/.complete)
set(VANTORO_LICENSES_MISSING "")
set(licenses_found "")
foreach(name IN LISTS VANTORO_NOTICE_COMPONENTS)
    string(TOUPPER ${name} variable)
    string(REPLACE "-" "_" variable VANTORO_LICENSE_${variable})
    set(${variable} "" CACHE FILEPATH "The licence text of ${name} for the release's notices (found when empty)")
    set(license "${${variable}}")
    foreach(prefix IN LISTS license_prefixes)
        foreach(pattern IN LISTS license_patterns_${name})
            if(NOT license)
                file(GLOB matches LIST_DIRECTORIES false ${prefix}/${pattern})
                if(matches)
                    list(GET matches 0 license)
                endif()
            endif()
        endforeach()
    endforeach()
    if(NOT EXISTS "${license}")
        message(WARNING "No licence text of ${name} found. Vantoro builds, but making the package needs it: "
            "set ${variable} to the file.")
        list(APPEND VANTORO_LICENSES_MISSING ${name})
        continue()
    endif()
    # Copied only when changed, so that the notices are not made again at every configure.
    configure_file(${license} ${VANTORO_LICENSES}/${name}.txt COPYONLY)
    file(CONFIGURE OUTPUT ${VANTORO_LICENSES}/${name}.source CONTENT "${license}\n")
    file(SHA256 ${license} hash)
    string(APPEND licenses_found "${name} ${hash} ${license}\n")
endforeach()
# Changes whenever a licence text does.
file(CONFIGURE OUTPUT ${VANTORO_LICENSES_STAMP} CONTENT "${licenses_found}")
