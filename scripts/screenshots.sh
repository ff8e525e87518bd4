#!/usr/bin/env bash
# Makes the pictures of README.md anew from the real program and the real page, into docs/images/:
#   window-light.png, window-dark.png   Vantoro's window with the server running, light and dark theme
#   page-keyboard.png, page-touchpad.png the phone page's two views, in Chromium, served by that window
# Vantoro runs from a copy of the build's dist folder under Wine, in a prefix of its own
# (<build>/wineprefix-shots) on a virtual X display of its own, so nothing else on the screen gets in the
# way. The script presses START as a user does, reads the address from the QR code on the screen, and
# opens it in Debian's headless Chromium through 127.0.0.1 with tests/page/screenshots.mjs.
# Usage: scripts/screenshots.sh [build folder]   (default: $VANTORO_BUILD_DIR, else build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${1:-${VANTORO_BUILD_DIR:-build}}
out="$root/docs/images"
bash scripts/setup.sh >/dev/null
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target dist >/dev/null
build=$(cd "$build" && pwd)
if [ ! -d tests/page/node_modules/playwright-core ]; then
    (cd tests/page && npm ci --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d)
xvfb_pid=
app_pid=
export VANTORO_WINEPREFIX="$build/wineprefix-shots"
finish() {
    # Only what this script started: the prefix's own Wine processes and its display.
    WINEPREFIX="$VANTORO_WINEPREFIX" wineserver -k 2>/dev/null || true
    [ -z "$app_pid" ] || wait "$app_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "screenshots: $*" >&2; exit 1; }

# Waits up to a minute for a command to succeed; a slow Wine start is normal, a minute is not.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 1 600); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "timed out waiting for $what"
}

# A copy of the ready folder with settings of its own: light theme, a free port.
cp -r "$build/dist/Vantoro" "$work/Vantoro"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf "[appearance]\ntheme = 'light'\n\n[server]\nport = %s\n" "$port" > "$work/Vantoro/vantoro.toml"

n=70
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
wait_for "the virtual display" test -S "/tmp/.X11-unix/X$n"

setsid cmake/wine-run.sh "$work/Vantoro/Vantoro.exe" </dev/null >"$work/vantoro.log" 2>&1 &
app_pid=$!
wait_for "Vantoro's window" xdotool search --onlyvisible --name '^Vantoro$'
window=$(xdotool search --onlyvisible --name '^Vantoro$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")" # X, Y, WIDTH, HEIGHT of the whole window
# Vantoro places itself at the bottom right of the work area; without a taskbar, under Wine, its bottom
# edge falls a few pixels below the screen. Dragged up by its title bar as a user would, it is whole.
xdotool mousemove "$((X + 100))" "$((Y + 8))" mousedown 1 mousemove "$((X + 60))" "$((Y - 92))" \
    mousemove "$((X + 50))" "$((Y - 102))" mouseup 1
moved() { ! xdotool getwindowgeometry --shell "$window" | grep -qx "Y=$Y"; }
wait_for "the window to move" moved
eval "$(xdotool getwindowgeometry --shell "$window")"

# The client area is 780 pixels wide and, with the band the layout keeps below it, 540 high, at the bottom
# of the window inside its border (Wine draws the caption and the border itself: there is no window
# manager). Clicks go to client coordinates of the window's layout.
border=$(((WIDTH - 780) / 2))
client_x=$((X + border))
client_y=$((Y + HEIGHT - border - 540))
click() { xdotool mousemove "$((client_x + $1))" "$((client_y + $2))" click 1; }
# Moved away afterwards, so that no button is drawn hovered.
rest() { xdotool mousemove 0 0; }
# The client area only: the title bar is Wine's own drawing (its glyphs do not render in Wine's fonts),
# not what Windows shows. Taken once two screens in a row are the same: log lines arrive in batches and
# the dark-mode switch slides for a moment.
shoot_window() { # file
    local previous= current
    for _ in $(seq 1 100); do
        import -window root "$work/screen.png"
        convert "$work/screen.png" -crop "780x540+${client_x}+${client_y}" +repage -strip "$1"
        current=$(md5sum < "$1")
        [ "$current" = "$previous" ] && return 0
        previous=$current
        sleep 0.1
    done
    fail "the window did not come to rest"
}

click 81 260 # START
rest
decode_address() {
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/window.png"
    zbarimg -q --raw "$work/window.png" 2>/dev/null | grep -m 1 '^http://' > "$work/url"
}
wait_for "the QR code (START at ${client_x},${client_y} + (81,260) in a ${WIDTH}x${HEIGHT} window)" decode_address
url=$(cat "$work/url")
echo "screenshots: Vantoro serves $url"

mkdir -p "$out"
# The page through 127.0.0.1: the address in the code is the PC's LAN address, maybe not reachable here.
local_url=$(echo "$url" | sed -E 's#^http://[^/:]+#http://127.0.0.1#')
(cd tests/page && node screenshots.mjs "$local_url" "$out")

# The window once the page has connected (its requests are in the log), light and then dark.
shoot_window "$out/window-light.png"
click 740 520 # the DarkMode switch
rest
shoot_window "$out/window-dark.png"
cmp -s "$out/window-light.png" "$out/window-dark.png" && fail "the window did not turn dark"

# At most 256 colours, without dithering: a third of the size; the window and the page are drawn in few
# flat colours, and the QR code stays readable.
for picture in window-light window-dark page-keyboard page-touchpad; do
    file="$out/$picture.png"
    [ -s "$file" ] || fail "$file was not written"
    convert "$file" -strip +dither -colors 256 -define png:compression-level=9 "PNG8:$file"
    echo "screenshots: $file $(identify -format '%wx%h' "$file"), $(($(stat -c %s "$file") / 1024)) KiB"
done
