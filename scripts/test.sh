#!/usr/bin/env bash
# Installs what is missing, builds Vantoro, its tests and the release zip, and runs every test: the phone
# page's modules in Node.js, the GoogleTest exes under Wine through ctest, then the phone page in a real
# browser against the real server.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VANTORO_BUILD_DIR:-build}
bash scripts/setup.sh
# With the tests, also in a folder configured without them.
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=ON >/dev/null
cmake --build "$build"
# The release zip, which the package test unpacks and runs.
cmake --build "$build" --target package >/dev/null

logs=$(mktemp -d)
# At the end, also end the test prefix's Wine processes (its persistent server, the desktop keeper).
trap 'rm -rf "$logs"; WINEPREFIX="$(cd "$build" && pwd)/wineprefix" wineserver -k 2>/dev/null || true' EXIT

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

# One closing line for the three runners.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/ctest.log" | tail -n 1 || true)
ctest_total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
ctest_failed=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')
# node --test ends its report with "# pass N" and "# fail M".
node_count() { grep -E "^# $1 [0-9]+" "$2" | tail -n 1 | awk '{print $3}' || true; }
unit_passed=$(node_count pass "$logs/unit.log")
unit_failed=$(node_count fail "$logs/unit.log")
page_passed=$(node_count pass "$logs/page.log")
page_failed=$(node_count fail "$logs/page.log")
passed=$(( ${ctest_total:-0} - ${ctest_failed:-0} + ${unit_passed:-0} + ${page_passed:-0} ))
failed=$(( ${ctest_failed:-0} + ${unit_failed:-0} + ${page_failed:-0} ))
if [ -z "$summary" ] || [ -z "$unit_passed" ] || [ -z "$page_passed" ]; then
    failed=$(( failed + 1 )) # a runner that printed no summary did not finish
fi
if [ "$ctest_status" -ne 0 ] || [ "$unit_status" -ne 0 ] || [ "$page_status" -ne 0 ]; then
    [ "$failed" -gt 0 ] || failed=1
fi
echo
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
