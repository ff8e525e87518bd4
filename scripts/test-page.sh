#!/usr/bin/env bash
# Runs the phone page's browser tests (tests/page): Debian's Chromium driven by playwright-core, against
# the real server through the page_server tool: under Wine for a Windows build folder, natively for a
# Linux one (configured with -DVANTORO_PLATFORM=linux; tests/page/harness.mjs reads which from its cache).
# Usage: scripts/test-page.sh [build folder]   (default: $VANTORO_BUILD_DIR, else build; configured already)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-${VANTORO_BUILD_DIR:-build}}
if [ ! -d tests/page/node_modules/playwright-core ]; then
    (cd tests/page && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake --build "$build" --target page_server
export VANTORO_BUILD_DIR
VANTORO_BUILD_DIR=$(cd "$build" && pwd)

cd tests/page
# One test file at a time: each runs a server (a Wine process for Windows) and a browser, and the machine
# has two cores.
concurrency=()
if node --test-concurrency=1 -e 0 >/dev/null 2>&1; then concurrency=(--test-concurrency=1); fi
exec node --test "${concurrency[@]}" page.test.mjs sealed.test.mjs look.test.mjs
