#!/usr/bin/env bash
# Builds Vantoro and its benchmark tools, runs Vantoro under Wine beside a bare server built from the
# same HTTP library with its defaults, and prints the figures side by side with ratios. Traffic goes
# only to 127.0.0.1. Not a test: it prints figures and judges nothing.
#
# Usage: bash scripts/bench.sh [--misbehaving-only] [other Vantoro.exe]
#   With an exe, that build is measured instead of this tree's own (an older build, for instance); the
#   driver and the bare server are still this tree's, so the figures compare like with like.
#   --misbehaving-only measures only the clients that misbehave (huge bodies and header lines, trickling
#   connections, STOP and Quit with connections open), which takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${VANTORO_BUILD_DIR:-build}
bash scripts/setup.sh >/dev/null
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target Vantoro bench_client bare_server >/dev/null

only=()
if [ "${1:-}" = --misbehaving-only ]; then
    only=(--misbehaving-only)
    shift
fi
build_abs=$(cd "$build" && pwd)
exe=${1:-$build_abs/app/Vantoro.exe}
# A prefix of its own, apart from the tests' registry and clipboard, and beside the build tree rather
# than in it: its drive links reach /, and a walk through the build tree would follow them.
export VANTORO_WINEPREFIX="$build_abs-wineprefix-bench"

if [ -z "${DISPLAY:-}" ]; then
    n=70
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi
finish() {
    WINEPREFIX="$VANTORO_WINEPREFIX" wineserver -k 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap finish EXIT

winpath() { echo "Z:$(realpath "$1")" | tr / '\\'; }
echo "bench: $(realpath "$exe") ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
cmake/wine-run.sh "$build_abs/tests/bench_client.exe" "$(winpath "$exe")" \
    "$(winpath "$build_abs/tests/bare_server.exe")" "$(winpath "$root/webroot")" "${only[@]}"
