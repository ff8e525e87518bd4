#!/usr/bin/env bash
# Builds Vantoro and its benchmark tools, runs Vantoro under Wine beside a bare server built from the
# same HTTP library with its defaults, and prints the figures side by side with ratios. Traffic goes
# only to 127.0.0.1. Not a test: it prints figures and judges nothing.
#
# Usage: bash scripts/bench.sh [--misbehaving-only | --tricklers-only | --quit-only] [other Vantoro.exe]
#   With an exe, that build is measured instead of this tree's own (an older build, for instance); the
#   driver and the bare server are still this tree's, so the figures compare like with like.
#   --misbehaving-only measures only the clients that misbehave (huge bodies and header lines, trickling
#   connections, STOP and START and Quit with connections open) on both programs, a few minutes;
#   --tricklers-only only the phone while 4 and 40 addresses trickle, and --quit-only only the Quit
#   while a client trickles, each on the Windows program alone.
# Then the native Linux build is measured the same way where the figures apply (its own driver, on the
# Linux build folder's virtual display), and a last table sets the two programs side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# ---- The Linux build beside the Windows one, part 1 of 2 (part 2 is at the end) ----
# Everything printed is kept, so that part 2 can set the Windows figures beside the Linux ones.
figures_log=$(mktemp)
exec > >(tee "$figures_log")
# ---- end of part 1 ----

build=${VANTORO_BUILD_DIR:-build}
bash scripts/setup.sh >/dev/null
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target Vantoro bench_client bare_server seal_overhead >/dev/null

only=()
if [ "${1:-}" = --misbehaving-only ] || [ "${1:-}" = --quit-only ] || [ "${1:-}" = --tricklers-only ]; then
    only=("$1")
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
if [ ${#only[@]} -eq 0 ]; then
    echo
    echo "bench: what sealing adds to a request on the PC (Windows, Wine; load $(cut -d' ' -f1-3 /proc/loadavg))"
    cmake/wine-run.sh "$build_abs/tests/seal_overhead.exe"
fi

# ---- The Linux build beside the Windows one, part 2 of 2 ----
# One part alone is measured on the Windows program only; the misbehaving clients on both.
[ ${#only[@]} -eq 0 ] || [ "${only[0]}" = --misbehaving-only ] || exit 0
# The native program, stripped as the release archive has it, measured by its own driver against a bare
# server built natively from the same HTTP library, on the Linux build folder's virtual display (with a
# notification area, so that it can run with its window hidden).
linux_build=${VANTORO_LINUX_BUILD_DIR:-build-linux}
cmake -S . -B "$linux_build" -G Ninja -DVANTORO_PLATFORM=linux -DBUILD_TESTING=ON >/dev/null
cmake --build "$linux_build" --target dist bench_client bare_server bench_typing seal_overhead >/dev/null
linux_tools="$root/$linux_build/tests/tools/linux"
stripped=$(mktemp -d)
strip -o "$stripped/vantoro" "$root/$linux_build/dist/Vantoro/vantoro"
echo
echo "bench: $(realpath "$linux_build/dist/Vantoro/vantoro") (Linux, stripped; load $(cut -d' ' -f1-3 /proc/loadavg))"
cmake/linux-run.sh "$linux_tools/bench_client" "$stripped/vantoro" "$linux_tools/bare_server" "$root/webroot" \
    "${only[@]}"
rm -rf "$stripped"
if [ ${#only[@]} -eq 0 ]; then
# The ways of typing side by side, in this run: from the input layer's typing call to the character in a
# Qt text field, through XTest on the virtual X display, through the wlroots virtual keyboard on sway's
# headless backend into a native Wayland field, and through the desktop portal's RemoteDesktop on mutter's
# headless backend (as on GNOME; the real xdg-desktop-portal, the tests' backend granting the session,
# a character outside mutter's keymap pasted through XWayland's clipboard), each character typed once the
# one before has arrived.
echo
echo "bench: typing call to character, XTest beside the Wayland virtual keyboard and the desktop portal"
printf '%-58s %16s %16s %11s\n' figure 'p50 (ms)' 'p99 (ms)' arrived
env -u WAYLAND_DISPLAY VANTORO_INPUT=xtest cmake/linux-run.sh "$linux_tools/bench_typing"
cmake/linux-run.sh "$linux_tools/bench_typing" --sway
cmake/linux-run.sh "$linux_tools/bench_typing" --portal
echo
echo "bench: what sealing adds to a request on the PC (Linux; load $(cut -d' ' -f1-3 /proc/loadavg))"
"$root/$linux_build/tests/seal_overhead"
fi

# The two tables of this run, joined by figure. Everything printed before the marker is in the log once
# the marker is.
echo
echo "bench: Linux beside Windows"
while ! grep -qx 'bench: Linux beside Windows' "$figures_log"; do sleep 0.1; done
python3 - "$figures_log" <<'EOF'
import re
import sys

tables = []
for line in open(sys.argv[1], encoding='utf-8', errors='replace'):
    line = line.rstrip('\n')
    if re.match(r'^figure\s+Vantoro\s+baseline\s+ratio$', line):
        tables.append({})
    elif tables and len(line) > 59 and not line.startswith(' '):
        tables[-1][line[:58].rstrip()] = line[59:75].strip()
if len(tables) < 2:
    sys.exit('bench: no Windows and Linux tables to join')
windows, linux = tables[-2], tables[-1]


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


print('%-58s %16s %16s %15s' % ('figure', 'Windows (Wine)', 'Linux', 'Linux/Windows'))
for figure, value in linux.items():
    other = windows.get(figure)
    if other is None:
        continue
    a, b = number(value), number(other)
    ratio = '%.2fx' % (a / b) if a is not None and b else 'n/a'
    print('%-58s %16s %16s %15s' % (figure, other, value, ratio))
EOF
rm -f "$figures_log"
[ ${#only[@]} -eq 0 ] || exit 0
echo
echo "bench: the page's seal time (Node.js, load $(cut -d' ' -f1-3 /proc/loadavg))"
node tests/tools/seal_bench.mjs
# ---- end of part 2 ----

# ---- The phone page: the cost of one keystroke in "Send as you type", in Node.js ----
node tests/page/bench-page.mjs
