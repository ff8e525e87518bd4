#!/usr/bin/env bash
# Installs what is missing, builds Vantoro and runs it under Wine with its webroot folder beside the
# exe. Without an X display it starts a virtual one. Once the window is up it saves a screenshot and
# prints its path. Ctrl+C closes Vantoro through WM_CLOSE, so its settings are saved.
#
# Usage: bash scripts/run.sh [--linux]
#   --linux  builds and runs the native Linux program instead (build folder $VANTORO_LINUX_BUILD_DIR,
#            else build-linux), on the current X display or, without one, on a virtual display with a
#            notification-area host; Ctrl+C ends it as the end of a session does, so its settings are saved.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

case "${1:-}" in
    "") ;;
    --linux) exec bash scripts/run-linux.sh ;;
    *) echo "usage: bash scripts/run.sh [--linux]" >&2; exit 2 ;;
esac

build=${VANTORO_BUILD_DIR:-build}
bash scripts/setup.sh
# Its tool that closes Vantoro is built with the tests, also in a folder configured without them.
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target dist close_window
dist="$root/$build/dist/Vantoro"
# The program gets a prefix of its own, apart from the tests' registry and clipboard.
export VANTORO_WINEPREFIX="$root/$build/wineprefix-run"

if [ -z "${DISPLAY:-}" ]; then
    n=50
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    # Its own session: Ctrl+C in the terminal must not take the display away from Vantoro.
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    echo "run: started a virtual display $DISPLAY"
fi

# Its own session too, so that Ctrl+C reaches only this script, which then closes Vantoro politely.
setsid cmake/wine-run.sh "$dist/Vantoro.exe" &
app_pid=$!

# Ends the prefix's background processes, then the virtual display if this script started it.
finish() {
    WINEPREFIX="$VANTORO_WINEPREFIX" wineserver -k 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}

close_app() {
    echo
    echo "run: closing Vantoro (its settings are saved to $dist/vantoro.toml)"
    cmake/wine-run.sh "$root/$build/tests/close_window.exe" || true
    wait "$app_pid" 2>/dev/null || true
    finish
    exit 0
}
trap close_app INT TERM

# Wait for the window (it stays hidden when the settings say auto_start; then the tray icon is all).
for _ in $(seq 1 300); do
    xdotool search --name '^Vantoro$' >/dev/null 2>&1 && break
    kill -0 "$app_pid" 2>/dev/null || { echo "run: Vantoro ended early"; exit 1; }
    sleep 0.1
done
sleep 1 # let the first paint reach the screen before the picture is taken
shot="$root/$build/vantoro-screenshot.png"
import -window root "$shot" && echo "run: screenshot saved to $shot"
echo "run: Vantoro is running from $dist (Ctrl+C closes it)"
wait "$app_pid" || true
finish
