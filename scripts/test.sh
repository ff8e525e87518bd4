#!/usr/bin/env bash
# Installs what is missing, builds Vantoro for both platforms with their tests and release packages, and
# runs every test: the phone page's modules in Node.js; the Windows build's GoogleTest exes under Wine
# through ctest, then the phone page in a real browser against its server; the native Linux build's
# GoogleTest exes through ctest on a virtual X display of their own, then the phone page against the
# Linux server. One line at the end counts them all.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VANTORO_BUILD_DIR:-build}
linux_build=${VANTORO_LINUX_BUILD_DIR:-build-linux}
bash scripts/setup.sh
# With the tests, also in a folder configured without them.
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=ON >/dev/null
cmake --build "$build"
# The release zip, which the package test unpacks and runs.
cmake --build "$build" --target package >/dev/null
# The native Linux program, its tests and its release archive, which its package test unpacks and runs.
cmake -S . -B "$linux_build" -G Ninja -DVANTORO_PLATFORM=linux -DBUILD_TESTING=ON >/dev/null
cmake --build "$linux_build"
cmake --build "$linux_build" --target package >/dev/null

logs=$(mktemp -d)
# At the end, also end the test prefix's Wine processes (its persistent server, the desktop keeper), and
# the virtual display and notification-area host that the Linux tests' runner kept for its build folder.
# Only processes that were started from this build folder: a display number it used before may belong to
# another build folder's display by now.
linux_build_path=$(cd "$linux_build" && pwd)
end_if_ours() {
    local pid=$1
    [ -n "$pid" ] || return 0
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in
        "$linux_build_path" | "$linux_build_path"/*) kill "$pid" 2>/dev/null || true ;;
    esac
}
finish() {
    rm -rf "$logs"
    WINEPREFIX="$(cd "$build" && pwd)/wineprefix" wineserver -k 2>/dev/null || true
    end_if_ours "$(cat "$linux_build/trayer.pid" 2>/dev/null || true)"
    n=$(cat "$linux_build/xdisplay" 2>/dev/null || true)
    [ -z "$n" ] || end_if_ours "$(tr -dc 0-9 < "/tmp/.X$n-lock" 2>/dev/null || true)"
}
trap finish EXIT

# The page's modules on their own (gestures, send queue, text): Node.js only, in seconds.
unit_status=0
node --test tests/page/unit/*.test.mjs 2>&1 | tee "$logs/unit.log" || unit_status=$?

# Tests run one at a time: several of them type into focused windows on one X display. A failed test
# is run once more: now and then a Wine process dies while starting, within milliseconds and before the
# test prints anything; a real failure fails twice.
ctest_status=0
(cd "$build" && ctest --output-on-failure --timeout 600 --repeat until-pass:2) 2>&1 | tee "$logs/ctest.log" ||
    ctest_status=$?

page_status=0
bash scripts/test-page.sh "$build" 2>&1 | tee "$logs/page.log" || page_status=$?

# The Linux tests, one at a time for the same reason; no second try, as no Wine is involved.
linux_ctest_status=0
(cd "$linux_build" && ctest --output-on-failure --timeout 600) 2>&1 | tee "$logs/ctest-linux.log" ||
    linux_ctest_status=$?

linux_page_status=0
bash scripts/test-page.sh "$linux_build" 2>&1 | tee "$logs/page-linux.log" || linux_page_status=$?

# One closing line for the five runs.
passed=0
failed=0
# ctest ends its report with "N% tests passed, M tests failed out of T".
count_ctest() {
    local summary total failures
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 || true)
    if [ -z "$summary" ]; then
        failed=$((failed + 1)) # a runner that printed no summary did not finish
        return
    fi
    total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
    failures=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')
    passed=$((passed + total - failures))
    failed=$((failed + failures))
}
# node --test ends its report with "# pass N" and "# fail M".
count_node() {
    local pass fail
    pass=$(grep -E '^# pass [0-9]+' "$1" | tail -n 1 | awk '{print $3}' || true)
    fail=$(grep -E '^# fail [0-9]+' "$1" | tail -n 1 | awk '{print $3}' || true)
    if [ -z "$pass" ]; then
        failed=$((failed + 1))
        return
    fi
    passed=$((passed + pass))
    failed=$((failed + ${fail:-0}))
}
count_node "$logs/unit.log"
count_ctest "$logs/ctest.log"
count_node "$logs/page.log"
count_ctest "$logs/ctest-linux.log"
count_node "$logs/page-linux.log"
for status in "$unit_status" "$ctest_status" "$page_status" "$linux_ctest_status" "$linux_page_status"; do
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
done
echo
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
