#!/usr/bin/env bash
# Installs what building and testing Vantoro needs on Debian 12, skipping what is already there.
# Run as root. Safe to run again.
set -euo pipefail

packages=(
    # MinGW-w64 C++ cross compiler with posix threads (not the mingw-w64 meta package: it adds
    # win32-thread compilers that lack std::thread)
    g++-mingw-w64-x86-64-posix
    cmake ninja-build dpkg-dev xz-utils python3
    # Wine 8 and a virtual X display, with the X client libraries a bare machine lacks
    wine wine64 fonts-wine xvfb x11-utils
    libxrender1 libxi6 libxrandr2 libxcursor1 libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1 libgnutls30
    # the three dependencies and GoogleTest's source tree
    libcpp-httplib-dev libtomlplusplus-dev libqrcodegencpp-dev googletest
    # screenshots, QR decoding, clicks, image scripts
    imagemagick zbar-tools xdotool python3-pil
    # the phone page's browser tests (tests/page): Chromium, and colour emoji as a phone shows them
    chromium fonts-noto-color-emoji
    # the native Linux program: g++, Qt 6 widgets with the X11 platform plugin, Xlib and XTest, a font,
    # and for its tests a notification-area host on the virtual display
    g++ qt6-base-dev qt6-qpa-plugins libx11-dev libxtst-dev fonts-dejavu-core trayer
    # its typing and clipboard (xkbcommon and XCB headers), and for their tests xclip, setxkbmap and gio
    libxkbcommon-dev libxcb1-dev xclip x11-xkb-utils libglib2.0-bin
    # typing on Wayland sessions: the Wayland client library and its protocol generator, and for the
    # tests headless compositors (sway for wlroots; mutter with the desktop portal for GNOME) with Qt's
    # Wayland plugin, so that a native Wayland text field receives what is typed (mutter with XWayland,
    # for the clipboard; the test portal backend in Python with D-Bus and GLib)
    libwayland-dev libwayland-bin wayland-protocols sway qt6-wayland
    mutter xwayland xdg-desktop-portal xdg-desktop-portal-gnome dbus-daemon python3-dbus python3-gi
    # the Linux program's sealing of requests (OpenSSL's libcrypto), and the published known-answer
    # vectors (NIST GCM, RFC 5869) that the tests of both programs' cryptography read
    libssl-dev python3-cryptography-vectors
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js and npm for the page tests: the machine's own when it has them, else Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "setup: installing nodejs npm"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
# The page tests' npm package (playwright-core, no browser download), pinned by the lock file.
page_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/page"
if [ ! -d "$page_tests/node_modules/playwright-core" ]; then
    echo "setup: npm ci in tests/page"
    (cd "$page_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The phone page's sealing modules (@noble/ciphers, @noble/hashes), pinned by their lock file; never
# committed, copied from here.
page_libraries="$(cd "$(dirname "$0")/.." && pwd)/page-libraries"
if [ ! -d "$page_libraries/node_modules/@noble/ciphers" ] || [ ! -d "$page_libraries/node_modules/@noble/hashes" ]; then
    echo "setup: npm ci in page-libraries"
    (cd "$page_libraries" && npm ci --no-audit --no-fund --loglevel=error)
fi
echo "setup: build and test packages present"
