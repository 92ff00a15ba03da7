#!/usr/bin/env bash
# Builds the Debian packages ombrix and ombrix-server with dpkg-buildpackage, in a copy of the
# source tree under build/packages, so that the checkout stays as it is. The copy keeps one path
# whatever the version, and its CMake build stays there between runs, so a second run rebuilds
# only what changed. The packages of the last good build stay in build/packages until new ones
# replace them.
#
# A release is the commit that gave debian/changelog its newest entry (dch), or a tree whose
# changelog has an entry not yet committed; every later commit is built as a snapshot of that
# release, 0.1+gitDATE.HASH with the commit's time in UTC, which sorts after 0.1 and before the
# next release. The copy's changelog gets an entry for it, dated by the commit, so that a snapshot
# builds the same bytes wherever it is built. A tree without its history builds its changelog's
# version.
#   build-packages.sh
# OMBRIX_SERVER_ADDRESS builds the client for another server address (default 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."

out=$PWD/build/packages
# dpkg-buildpackage writes the packages beside the tree, in work/.
work=$out/work
tree=$work/ombrix
mkdir -p "$tree"
# Earlier builds kept a tree for each version beside the packages.
find "$out" -mindepth 1 -maxdepth 1 -type d -name 'ombrix-*' -exec rm -rf {} +
# A checkout moved elsewhere finds a CMake build made for its old place, which CMake refuses.
for cache in "$tree"/obj-*/CMakeCache.txt; do
    if [ -f "$cache" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$tree" "$cache"; then
        rm -rf "$(dirname "$cache")"
    fi
done
# The tree as the checkout has it now, but for the build folder that debhelper keeps in it; tar
# keeps the files' times, so that the build sees only the changed ones as new.
find "$tree" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$tree"
rm -f "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo

# The snapshot's version, or nothing for a release or a tree without history.
snapshot_version() {
    git rev-parse --verify -q HEAD >/dev/null 2>&1 || return 0
    local committed release
    committed=$(git show HEAD:debian/changelog | dpkg-parsechangelog -l- -S Version)
    [ "$committed" = "$(dpkg-parsechangelog -S Version)" ] || return 0
    # -G sees the commits that changed an entry's first line; a merge shows no change of its own.
    release=$(git log -1 --format=%H -G'^ombrix \(' HEAD -- debian/changelog)
    [ "$(git rev-parse "HEAD^{tree}")" != "$(git rev-parse "$release^{tree}")" ] || return 0
    echo "$committed+git$(TZ=UTC git log -1 --date=format-local:%Y%m%d%H%M%S --format=%cd HEAD).$(git rev-parse HEAD | cut -c1-10)"
}

snapshot=$(snapshot_version)
if [ -n "$snapshot" ]; then
    entry=$(mktemp)
    trap 'rm -f "$entry"' EXIT
    {
        printf 'ombrix (%s) UNRELEASED; urgency=medium\n\n' "$snapshot"
        printf '  * Snapshot of commit %s.\n\n' "$(git rev-parse HEAD)"
        printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -S Maintainer)" \
            "$(TZ=UTC LC_ALL=C git log -1 --date=format-local:'%a, %d %b %Y %H:%M:%S +0000' --format=%cd HEAD)"
        cat debian/changelog
    } >"$entry"
    cp "$entry" "$tree/debian/changelog"
fi

cd "$tree"
# -nc keeps the CMake build of the last run, which a clean would remove.
dpkg-buildpackage -b -us -uc -nc -j"${OMBRIX_JOBS:-$(nproc)}"

rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
ls "$out"/*.deb
