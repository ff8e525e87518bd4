#!/usr/bin/env bash
# Fetches the third-party sources the MinGW build needs into <dest> (default: build/third_party).
# The Debian packages only ship what a Linux build uses, so the pieces a Windows build needs come
# from Debian's own source packages, fetched through a private apt configuration that leaves the
# system's one untouched.
#   <dest>/include/httplib.h       -> the installed header (checked against the regenerated one)
#   <dest>/include/toml++          -> the installed header-only library
#   <dest>/include/qrcodegen.hpp   -> upstream header, matching qrcodegen.cpp
#   <dest>/src/httplib.cc          -> implementation regenerated with the source package's split.py
#   <dest>/src/qrcodegen.cpp
set -euo pipefail

dest=${1:-build/third_party}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
stamp="$dest/.complete"
[ -f "$stamp" ] && exit 0

work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/src"

# deb-src twins of the system's own Debian sources (same mirrors, suites and keyrings).
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q 'debian' "$f" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" > "$work/parts/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$work/parts/list.list" || true
fi

aptopts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
         -o Dir::State::Lists="$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
         -o APT::Sandbox::User=root -o Debug::NoLocking=1)
apt-get "${aptopts[@]}" -qq update

cd "$work/src"
apt-get "${aptopts[@]}" -qq source cpp-httplib >/dev/null
apt-get "${aptopts[@]}" -qq source --download-only --tar-only qr-code-generator >/dev/null

# cpp-httplib: regenerate the split implementation and make sure it matches the installed header.
httplib_dir=$(find . -maxdepth 1 -type d -name 'cpp-httplib-*' | head -n 1)
[ -n "$httplib_dir" ] || { echo "fetch-third-party: cpp-httplib source not found" >&2; exit 1; }
(cd "$httplib_dir" && python3 ./split.py -o "$work/split" >/dev/null)
cmp "$work/split/httplib.h" /usr/include/httplib.h || {
    echo "fetch-third-party: regenerated httplib.h differs from /usr/include/httplib.h" >&2; exit 1; }

# qrcodegen: header and implementation from the same upstream tarball.
qr_tar=$(ls qr-code-generator_*.orig.tar.* | head -n 1)
mkdir qr && tar -xf "$qr_tar" -C qr
qr_hpp=$(find qr -path '*/cpp/qrcodegen.hpp' | head -n 1)
qr_cpp=$(find qr -path '*/cpp/qrcodegen.cpp' | head -n 1)
[ -n "$qr_hpp" ] && [ -n "$qr_cpp" ] || { echo "fetch-third-party: qrcodegen sources not found" >&2; exit 1; }

mkdir -p "$dest/include" "$dest/src"
ln -sfn /usr/include/httplib.h "$dest/include/httplib.h"
ln -sfn /usr/include/toml++ "$dest/include/toml++"
cp "$qr_hpp" "$dest/include/qrcodegen.hpp"
cp "$qr_cpp" "$dest/src/qrcodegen.cpp"
cp "$work/split/httplib.cc" "$dest/src/httplib.cc"
touch "$stamp"
echo "fetch-third-party: sources ready in $dest"
