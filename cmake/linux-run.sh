#!/usr/bin/env bash
# Runs a native Linux program of the build (a test, a tool, Vantoro itself) on the build folder's own
# virtual X display, for ctest and the scripts:
# - a private Xvfb kept for the build folder (or the caller's display with VANTORO_USE_CALLER_DISPLAY=1)
#   (<build>/xdisplay holds its number), so that tests never touch the user's desktop
# - a notification-area host (trayer) on that display, so that the tray icon has somewhere to live
# - XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_DATA_HOME inside the build folder unless VANTORO_KEEP_XDG is
#   set, so that the tests' lock files, autostart and menu entries stay out of the user's own
set -euo pipefail

exe=$1
dir=$(cd "$(dirname "$exe")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
[ -f "$dir/CMakeCache.txt" ] || dir=$(cd "$(dirname "$exe")" && pwd)
build=$dir

exec 9>"$build/xdisplay.lock"
flock 9

# The folder's display is alive and still its own: the number it wrote down may have gone to another build
# folder's display since (whose tests would then type into this folder's windows, and the other way round).
display_alive() {
    local pid
    [ -S "/tmp/.X11-unix/X$1" ] || return 1
    pid=$(tr -dc 0-9 < "/tmp/.X$1-lock" 2>/dev/null || true)
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in
        "$build" | "$build"/*) return 0 ;;
    esac
    return 1
}
if [ -z "${VANTORO_USE_CALLER_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    n=$(cat "$build/xdisplay" 2>/dev/null || true)
    if [ -z "$n" ] || ! display_alive "$n"; then
        n=110
        while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
        setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 9>&- &
        for _ in $(seq 1 200); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
        echo "$n" > "$build/xdisplay"
    fi
    export DISPLAY=":$n"
fi
if command -v trayer >/dev/null 2>&1 && ! kill -0 "$(cat "$build/trayer.pid" 2>/dev/null)" 2>/dev/null; then
    setsid trayer --edge top --align right --widthtype request --height 24 </dev/null >/dev/null 2>&1 9>&- &
    echo $! > "$build/trayer.pid"
fi
exec 9>&-

if [ -z "${VANTORO_KEEP_XDG:-}" ]; then
    export XDG_RUNTIME_DIR="$build/xdg-runtime"
    export XDG_CONFIG_HOME="$build/xdg-config"
    export XDG_DATA_HOME="$build/xdg-data"
    mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
fi
exec "$@"
