#!/usr/bin/env bash
# `bash scripts/run.sh --linux`: installs what is missing, builds the native Linux program and runs it
# from its ready folder (<build>/dist/Vantoro: vantoro and webroot/ beside it). It uses the current X
# display; without one it starts a virtual display with a notification-area host (trayer) on it. Once the
# window is up it saves a screenshot and prints its path. Ctrl+C ends Vantoro with SIGTERM, as the end of
# a session does, so its settings are saved.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${VANTORO_LINUX_BUILD_DIR:-build-linux}
bash scripts/setup.sh
# Configured as scripts/test.sh configures it, so that the two share the folder without rebuilding.
cmake -S . -B "$build" -G Ninja -DVANTORO_PLATFORM=linux -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target dist
dist="$root/$build/dist/Vantoro"

if [ -z "${DISPLAY:-}" ]; then
    n=60
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    # Its own session: Ctrl+C in the terminal must not take the display away from Vantoro.
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    # Somewhere for the tray icon to live, as a desktop's panel has.
    setsid trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    trayer_pid=$!
    echo "run: started a virtual display $DISPLAY with a notification area"
fi

# Its own session too, so that Ctrl+C reaches only this script, which then ends Vantoro politely.
setsid "$dist/vantoro" &
app_pid=$!

# Ends what this script started besides Vantoro.
finish() {
    [ -n "${trayer_pid:-}" ] && kill "$trayer_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}

close_app() {
    echo
    echo "run: closing Vantoro (its settings are saved to $dist/vantoro.toml)"
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    finish
    exit 0
}
trap close_app INT TERM

# Wait for the window (it stays hidden when the settings say auto_start; then the tray icon is all).
for _ in $(seq 1 300); do
    xdotool search --onlyvisible --pid "$app_pid" --name '^Vantoro$' >/dev/null 2>&1 && break
    kill -0 "$app_pid" 2>/dev/null || { echo "run: Vantoro ended early"; finish; exit 1; }
    sleep 0.1
done
sleep 1 # let the first paint reach the screen before the picture is taken
shot="$root/$build/vantoro-screenshot.png"
import -window root "$shot" && echo "run: screenshot saved to $shot"
echo "run: Vantoro is running from $dist (Ctrl+C closes it)"
wait "$app_pid" || true
finish
