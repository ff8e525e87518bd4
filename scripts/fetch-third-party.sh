#!/usr/bin/env bash
# Fetches the third-party sources the MinGW build needs, and the licence texts the release carries, into
# <dest> (default: build/third_party). The Debian packages only ship what a Linux build uses, so the
# pieces a Windows build needs come from Debian's own source packages, fetched through a private apt
# configuration that leaves the system's one untouched.
#   <dest>/include/httplib.h       -> the installed header (checked against the regenerated one)
#   <dest>/include/toml++          -> the installed header-only library
#   <dest>/include/qrcodegen.hpp   -> upstream header, matching qrcodegen.cpp
#   <dest>/src/httplib.cc          -> implementation regenerated with the source package's split.py
#   <dest>/src/qrcodegen.cpp
#   <dest>/licenses/NAME.txt       -> the licence text of each piece linked into Vantoro.exe, unchanged
#   <dest>/licenses/NAME.source    -> one line: the file and the Debian package it was taken from
set -euo pipefail

dest=${1:-build/third_party}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
# The stamp holds the layout it completed; a folder of an older layout is fetched again.
layout=2
stamp="$dest/.complete"
[ "$(cat "$stamp" 2>/dev/null)" = "$layout" ] && exit 0

work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/src"
source "$(dirname "$0")/debian-sources.sh"

# What failing to reach the mirror means, said once instead of apt's own lines about missing packages.
unreachable() {
    cat >&2 <<EOF
fetch-third-party: $1
fetch-third-party: a build folder, when it is configured the first time, takes the sources of cpp-httplib,
  qrcodegen and MinGW-w64 (for the release's licence texts) from Debian's mirror, the one the system's
  apt sources name. It could not be reached (offline, a proxy, a firewall) or has no source packages.
  A folder that was configured before keeps building. On another system, configure with
  -DVANTORO_DEPENDENCIES=system and installed packages instead (README.md, Building on Windows).
EOF
    exit 1
}
debian_source_lists "$work" || unreachable "no source lists came from Debian's mirror"

cd "$work/src"
apt-get "${aptopts[@]}" -qq source cpp-httplib >/dev/null || unreachable "fetching the source package cpp-httplib failed"
apt-get "${aptopts[@]}" -qq source --download-only --tar-only qr-code-generator >/dev/null ||
    unreachable "fetching the source package qr-code-generator failed"
# MinGW-w64's runtime and its winpthreads are linked in statically (-static, posix threads); their
# licences ask for their notices to travel with the binary.
apt-get "${aptopts[@]}" -qq source --download-only --tar-only mingw-w64 >/dev/null ||
    unreachable "fetching the source package mingw-w64 failed"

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

# Licence texts, taken unchanged from the fetched sources.
licenses="$work/licenses"
mkdir -p "$licenses"
take_license() { # name, file, where it came from
    [ -s "$2" ] || { echo "fetch-third-party: licence text of $1 not found" >&2; exit 1; }
    cp "$2" "$licenses/$1.txt"
    echo "$3" > "$licenses/$1.source"
}
take_license cpp-httplib "$httplib_dir/LICENSE" \
    "LICENSE of the Debian source package $(basename "$(ls cpp-httplib_*.dsc | head -n 1)" .dsc | tr _ " ")"
# qrcodegen keeps its licence in the last section of its read-me.
qr_readme=$(find qr -maxdepth 2 -name Readme.markdown | head -n 1)
awk 'previous == "License" && /^---/ { found = 1; print previous } found { print } { previous = $0 }' \
    "$qr_readme" > "$work/qrcodegen-license.txt"
take_license qrcodegen "$work/qrcodegen-license.txt" \
    "the License section of Readme.markdown in $qr_tar of the Debian source package qr-code-generator"
# Debian's mirror serves no source archives of toml++ (tomlplusplus), so its text comes from the
# copyright file of the binary package the headers are installed from, which Debian copies unchanged
# from the source package.
toml_copyright=/usr/share/doc/libtomlplusplus-dev/copyright
toml_version=$(dpkg-query -W -f='${Version}' libtomlplusplus-dev)
take_license tomlplusplus "$toml_copyright" \
    "$toml_copyright of the Debian package libtomlplusplus-dev $toml_version"
mingw_tar=$(ls mingw-w64_*.orig.tar.* | head -n 1)
mingw_runtime=COPYING.MinGW-w64-runtime/COPYING.MinGW-w64-runtime.txt
mingw_pthreads=mingw-w64-libraries/winpthreads/COPYING
mkdir mingw && tar -xf "$mingw_tar" -C mingw --wildcards "*/$mingw_runtime" "*/$mingw_pthreads"
take_license mingw-w64-runtime "$(find mingw -path "*/$mingw_runtime" | head -n 1)" \
    "$mingw_runtime in $mingw_tar of the Debian source package mingw-w64"
take_license winpthreads "$(find mingw -path "*/$mingw_pthreads" | head -n 1)" \
    "$mingw_pthreads in $mingw_tar of the Debian source package mingw-w64"

mkdir -p "$dest/include" "$dest/src"
rm -rf "$dest/licenses"
cp -r "$licenses" "$dest/licenses"
ln -sfn /usr/include/httplib.h "$dest/include/httplib.h"
ln -sfn /usr/include/toml++ "$dest/include/toml++"
# Unchanged files keep their time stamps, so a folder fetched again does not rebuild the libraries.
copy_if_changed() { cmp -s "$1" "$2" || cp "$1" "$2"; }
copy_if_changed "$qr_hpp" "$dest/include/qrcodegen.hpp"
copy_if_changed "$qr_cpp" "$dest/src/qrcodegen.cpp"
copy_if_changed "$work/split/httplib.cc" "$dest/src/httplib.cc"
echo "$layout" > "$stamp"
echo "fetch-third-party: sources and licence texts ready in $dest"
