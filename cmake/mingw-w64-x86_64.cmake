# Cross-compiles the 64-bit Windows build with Debian's MinGW-w64 (posix threads) on a Linux host. The
# flags every MinGW build gets (static runtime, stack, no time stamp) are in CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTORO_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix drivers by name: the unsuffixed ones may point at a win32-thread compiler without std::thread.
set(CMAKE_C_COMPILER ${VANTORO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTORO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTORO_MINGW_PREFIX}-windres)
set(CMAKE_AR ${VANTORO_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VANTORO_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VANTORO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test and tool exe runs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# The libraries come from Debian's packages by default (VANTORO_DEPENDENCIES, cmake/Dependencies.cmake),
# and the tests are built: they run under Wine.
set(VANTORO_DEBIAN_CROSS ON)
