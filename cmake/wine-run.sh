#!/usr/bin/env bash
# Runs a Windows exe under Wine, for ctest and the scripts.
# - a private prefix under the build tree (VANTORO_WINEPREFIX, else <build>/wineprefix, where <build>
#   is the first folder above the exe that holds a CMakeCache.txt)
# - one persistent wineserver, booted with stdio on /dev/null so that Wine's helper processes do not
#   inherit (and hold open) ctest's output pipe
# - a virtual X display when the caller has none
# - Managed=N, read by every process of the session (explorer included): there is no window manager,
#   and every window unmap would otherwise stall for seconds
set -euo pipefail

exe=$1
if [ -z "${VANTORO_WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$exe")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ -f "$dir/CMakeCache.txt" ] || dir=$(cd "$(dirname "$exe")" && pwd)
    VANTORO_WINEPREFIX="$dir/wineprefix"
fi
export WINEPREFIX=$VANTORO_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$WINEPREFIX"

# Serialise the one-time set-up between test processes started in parallel. Nothing started while the
# lock is held may inherit its descriptor, or the persistent processes would hold the lock for ever.
exec 9>"$WINEPREFIX.lock"
flock 9

# A display lives while its socket exists and the server that holds its lock file runs: a socket left
# behind by a server that was killed (or by a machine that was restarted) is no display.
display_alive() {
    local pid
    [ -S "/tmp/.X11-unix/X$1" ] || return 1
    pid=$(tr -dc 0-9 < "/tmp/.X$1-lock" 2>/dev/null || true)
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null
}
have_display() { [ -n "${DISPLAY:-}" ] && display_alive "$(echo "${DISPLAY#*:}" | cut -d. -f1)"; }
if ! have_display; then
    dfile="$WINEPREFIX.display"
    n=$(cat "$dfile" 2>/dev/null || true)
    if [ -z "$n" ] || ! display_alive "$n"; then
        n=90
        while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
        setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 9>&- &
        for _ in $(seq 1 200); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
        echo "$n" > "$dfile"
    fi
    export DISPLAY=":$n"
fi

# The first server of a prefix decides whether it persists: start it persistent before any wine call.
# A new server also needs the session's background processes (services, devices) started here with
# detached stdio; the first plain wine call would otherwise start them attached to our caller's pipes.
if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    if [ ! -f "$WINEPREFIX/.vantoro-ready" ]; then
        wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1 9>&-
        # The session that wineboot -i started (explorer, host of the notification area) read the X11
        # settings before Managed=N was there: its windows stay managed, and with no window manager
        # each unmap of one waits 2 s for a withdrawal that never comes. Removing a program's last tray
        # icon hides explorer's tray window, so Shell_NotifyIcon(NIM_DELETE), and with it every Quit,
        # took 2 s more. A new session reads the setting from the start.
        wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
        wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
        wineserver -p </dev/null >/dev/null 2>&1 9>&-
        wineboot </dev/null >/dev/null 2>&1 9>&- || true
        touch "$WINEPREFIX/.vantoro-ready"
    else
        wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
fi
# The test tree's desktop keeper (see tests/tools/desktop_keeper.cpp), once per prefix.
keeper="$(dirname "$WINEPREFIX")/tests/desktop_keeper.exe"
if [ -f "$keeper" ] && [ "$exe" != "$keeper" ] && ! kill -0 "$(cat "$WINEPREFIX.keeper" 2>/dev/null)" 2>/dev/null; then
    setsid wine "$keeper" </dev/null >/dev/null 2>&1 9>&- &
    echo $! > "$WINEPREFIX.keeper"
fi
exec 9>&-

exec wine "$@"
