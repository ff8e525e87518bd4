#!/usr/bin/env bash
# Fetches the protocol descriptions of the wlroots virtual keyboard and pointer into <dest> for the Linux
# build: Debian packages no protocol XML of either (wayland-protocols has neither), so they are taken
# unchanged from the source package of wlroots, which defines both.
#   <dest>/virtual-keyboard-unstable-v1.xml
#   <dest>/wlr-virtual-pointer-unstable-v1.xml
set -euo pipefail

dest=${1:?usage: fetch-wayland-protocols.sh <dest>}
files=(virtual-keyboard-unstable-v1.xml wlr-virtual-pointer-unstable-v1.xml)
mkdir -p "$dest"
all=1
for f in "${files[@]}"; do [ -s "$dest/$f" ] || all=0; done
[ "$all" = 1 ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/debian-sources.sh"
fail() {
    echo "fetch-wayland-protocols: $1" >&2
    echo "fetch-wayland-protocols: a Linux build folder, configured the first time, takes two protocol files" \
        "from Debian's source package wlroots; Debian's mirror (the one the apt sources name) must be reachable." >&2
    exit 1
}
debian_source_lists "$work" || fail "no source lists came from Debian's mirror"
(cd "$work" && apt-get "${aptopts[@]}" -qq source --download-only --tar-only wlroots >/dev/null) ||
    fail "fetching the source package wlroots failed"
tarball=$(ls "$work"/wlroots_*.orig.tar.* | head -n 1)
mkdir "$work/x"
tar -xf "$tarball" -C "$work/x" --wildcards "${files[@]/#/*/protocol/}"
for f in "${files[@]}"; do
    found=$(find "$work/x" -path "*/protocol/$f" | head -n 1)
    [ -s "$found" ] || fail "$f not found in $(basename "$tarball")"
    cp "$found" "$dest/$f"
done
echo "fetch-wayland-protocols: ${files[*]} from $(basename "$tarball") ready in $dest"
