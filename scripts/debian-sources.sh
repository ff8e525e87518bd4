# Sourced by the fetch scripts: a private apt configuration with deb-src twins of the system's own Debian
# sources (same mirrors, suites and keyrings), so that source packages can be fetched without touching
# the system's configuration. debian_source_lists <work folder> fills the array aptopts and fetches the
# source lists; it fails (with apt's messages on stderr) when none came from the mirror.
debian_source_lists() {
    local work=$1 f
    mkdir -p "$work/parts" "$work/lists/partial"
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
    # apt-get update reports an unreachable mirror only as warnings, so the lists it left are checked.
    apt-get "${aptopts[@]}" -qq update 2>"$work/update.log" || true
    if ! ls "$work/lists/"*_Sources* >/dev/null 2>&1; then
        sed 's/^/  /' "$work/update.log" >&2
        return 1
    fi
}
