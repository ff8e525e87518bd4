# The native Linux program for X11 desktops (VANTORO_PLATFORM=linux), built with the host's g++ and
# Debian's packages: the same three libraries as the Windows program (cpp-httplib's implementation and
# qrcodegen compiled from Debian's sources, as for Windows, so that both programs run the same server
# code), Qt 6 Widgets for the window and the tray, and Xlib with XTest for typing and the pointer.
#
# The platform parts live beside their Win32 twins in a linux/ folder of each subsystem; each such folder
# that exists adds its own targets.

include(GNUInstallDirs)
find_package(Threads REQUIRED)
find_package(X11 REQUIRED)
if(NOT X11_XTest_FOUND)
    message(FATAL_ERROR "XTest not found: install libxtst-dev (scripts/setup.sh does)")
endif()
find_package(Qt6 REQUIRED COMPONENTS Widgets DBus)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

option(BUILD_TESTING "Build the tests (GoogleTest)" ON)

# Hardened as distributions build their packages, for everything compiled here: the program is a
# server on the LAN. A canary on the stack of functions with arrays, checked copies where the compiler
# knows the buffer's size (it needs the optimizer, so not in Debug builds), a position-independent
# executable, and relocations resolved at start and then made read-only (full RELRO with BIND_NOW).
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
add_compile_options(-fstack-protector-strong "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)

# Options every target of the project shares.
add_library(vantoro_options INTERFACE)
target_compile_options(vantoro_options INTERFACE -Wall -Wextra)
target_include_directories(vantoro_options INTERFACE ${PROJECT_SOURCE_DIR} ${VANTORO_GENERATED_DIR})
target_link_libraries(vantoro_options INTERFACE Threads::Threads)

# The three libraries, fetched from Debian's packages into the build tree as for the Windows build.
set(VANTORO_THIRD_PARTY ${CMAKE_BINARY_DIR}/third_party)
execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-third-party.sh ${VANTORO_THIRD_PARTY}
    RESULT_VARIABLE fetch_result)
if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "Fetching the third-party sources from Debian's packages failed (the script's "
        "message is above). Run scripts/setup.sh first; a new build folder also needs Debian's mirror once.")
endif()
add_library(vantoro_third_party STATIC
    ${VANTORO_THIRD_PARTY}/src/httplib.cc
    ${VANTORO_THIRD_PARTY}/src/qrcodegen.cpp)
target_include_directories(vantoro_third_party SYSTEM PUBLIC ${VANTORO_THIRD_PARTY}/include)
target_compile_definitions(vantoro_third_party PUBLIC CPPHTTPLIB_LISTEN_BACKLOG=64)
target_link_libraries(vantoro_third_party PUBLIC Threads::Threads)
set_target_properties(vantoro_third_party PROPERTIES POSITION_INDEPENDENT_CODE ON)

if(BUILD_TESTING)
    enable_testing()
    set(VANTORO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VANTORO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    include(GoogleTest)
endif()

# The portable core: what has no reason to know the platform, the same sources as the Windows program's.
# Each linux/ folder adds its platform parts (server/linux: random bytes, sockets, files; settings/linux:
# the executable's folder, the settings file's replacement; app/linux: the adapter list). The core tells
# the window about news through PostNotification (app/Notify.h), which the window's library defines and
# the core's tests replace with a recording one.
add_library(vantoro_core STATIC
    server/Base64Url.cpp
    server/GuardedHttpServer.cpp
    server/Hkdf.cpp
    server/InputItems.cpp
    server/RecentRequestIds.cpp
    server/RequestHead.cpp
    server/RequestHandlers.cpp
    server/SealedRoutes.cpp
    server/SealedSessions.cpp
    server/ServerQueues.cpp
    server/SimpleHttpServer.cpp
    server/WorkerPool.cpp
    settings/VantoroConfig.cpp
    app/LanAddress.cpp
    app/TextConvert.cpp
    input/HeldButtons.cpp
    ui/QrMatrix.cpp)
target_link_libraries(vantoro_core PUBLIC vantoro_options vantoro_third_party)

# A test exe whose cases ctest runs one by one on the build folder's own virtual X display, with a
# notification-area host on it (cmake/linux-run.sh).
function(vantoro_add_linux_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/linux-run.sh)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

foreach(folder server input settings app ui)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${folder}/linux/CMakeLists.txt)
        add_subdirectory(${folder}/linux)
    endif()
endforeach()

# The core's tests, native and without a window system: the window's side of the hand-over is a
# recording PostNotification (tests/linux/test_linux_core_support.cpp).
if(BUILD_TESTING)
    add_library(vantoro_core_test_support STATIC
        tests/CoreTestSupport.cpp
        tests/linux/test_linux_core_support.cpp)
    target_link_libraries(vantoro_core_test_support PUBLIC vantoro_core GTest::gtest)

    function(vantoro_add_core_test name)
        add_executable(${name} ${ARGN})
        target_link_libraries(${name} PRIVATE vantoro_core_test_support GTest::gtest_main)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endfunction()

    vantoro_add_core_test(test_server tests/test_server.cpp tests/SealedPage.cpp)
    # The rows that make the HTTP library run its recursive patterns, again where glibc's default
    # thread stack is its smallest (2 MiB under an unlimited stack limit).
    add_test(NAME UnlimitedStackLimit.LongHeadersParsedByTheLibrary
             COMMAND sh -c "ulimit -s unlimited && exec \"$0\" --gtest_filter='*LongHeadersParsedByTheLibrary*:*RequestsAtTheBounds*'"
                     $<TARGET_FILE:test_server>)
    set_tests_properties(UnlimitedStackLimit.LongHeadersParsedByTheLibrary PROPERTIES TIMEOUT 300)
    vantoro_add_core_test(test_config tests/test_config.cpp)
    vantoro_add_core_test(test_core tests/test_core.cpp)
    include(cmake/CryptoVectors.cmake)
    vantoro_add_core_test(test_crypto tests/test_crypto.cpp)
    target_compile_definitions(test_crypto PRIVATE VANTORO_CRYPTO_VECTORS="${VANTORO_CRYPTO_VECTORS}")
    vantoro_add_core_test(test_sealed_sessions tests/test_sealed_sessions.cpp tests/SealedPage.cpp)
    target_compile_definitions(test_sealed_sessions PRIVATE VANTORO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

    # Serves the webroot with the real server for the page's browser tests (tests/page); not a ctest
    # test. Beside the test exes, where the Windows build has its page_server.exe.
    add_executable(page_server tests/tools/page_server.cpp tests/tools/linux/page_server_linux.cpp)
    target_link_libraries(page_server PRIVATE vantoro_core)
    # It serves the page as laid out with its third-party modules (cmake/PageLibraries.cmake).
    add_dependencies(page_server webroot)
    set_target_properties(page_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

    # What sealing adds to a request (scripts/bench.sh); not a test.
    add_executable(seal_overhead tests/tools/seal_overhead.cpp tests/SealedPage.cpp)
    target_link_libraries(seal_overhead PRIVATE vantoro_core_test_support)
    set_target_properties(seal_overhead PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()

# The benchmark's tools (scripts/bench.sh), built with the tests as for Windows.
if(BUILD_TESTING)
    add_subdirectory(tests/tools/linux)
endif()

# The release archive: cmake --build build-linux --target package
include(cmake/LinuxPackage.cmake)
