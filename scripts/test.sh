#!/usr/bin/env bash
# Installs what is missing, builds Vantoro and its tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VANTORO_BUILD_DIR:-build}
bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build"
# Tests run one at a time: several of them type into focused windows on one X display.
(cd "$build" && ctest --output-on-failure --timeout 600)
# The phone page in a real browser against the real server.
bash scripts/test-page.sh "$build"
