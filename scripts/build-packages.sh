#!/usr/bin/env bash
# Builds the Debian packages ombrix and ombrix-server with dpkg-buildpackage, in a copy of the
# source tree under build/packages, so that the checkout stays as it is. The CMake build stays
# there between runs, so a second run rebuilds only what changed.
#   build-packages.sh
# OMBRIX_SERVER_ADDRESS builds the client for another server address (default 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)

# The version is the project's own, stated once in CMakeLists.txt; debian/changelog is made from it.
version=$(sed -n 's/^project(Ombrix VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "build-packages: no version in CMakeLists.txt" >&2; exit 1; }
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
when=$(git log -1 --format=%ct 2>/dev/null || date +%s)

out=$source/build/packages
tree=$out/ombrix-$version
rm -rf "$tree"
mkdir -p "$tree"
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$tree"
cat >"$tree/debian/changelog" <<END
ombrix ($version) unstable; urgency=medium

  * Ombrix $version.

 -- $maintainer  $(date -u -R -d "@$when")
END

rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
cd "$tree"
# -nc keeps the CMake build of the last run (../cmake), which a clean would remove.
dpkg-buildpackage -b -us -uc -nc -j"${OMBRIX_JOBS:-$(nproc)}"
ls "$out"/*.deb
