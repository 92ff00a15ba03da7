#!/usr/bin/env bash
# Builds the Debian packages ombrix and ombrix-server with dpkg-buildpackage, in a copy of the
# source tree under build/packages, so that the checkout stays as it is. The copy keeps one path
# whatever the version, and its CMake build stays there between runs, so a second run rebuilds
# only what changed. The packages of the last good build stay in build/packages until new ones
# replace them.
#   build-packages.sh
# OMBRIX_SERVER_ADDRESS builds the client for another server address (default 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."

out=$PWD/build/packages
# dpkg-buildpackage writes the packages beside the tree, in work/.
work=$out/work
tree=$work/ombrix
mkdir -p "$tree"
# The tree as the checkout has it now, but for the build folder that debhelper keeps in it; tar
# keeps the files' times, so that the build sees only the changed ones as new.
find "$tree" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$tree"
rm -f "$work"/*.deb "$work"/*.ddeb "$work"/*.changes "$work"/*.buildinfo

cd "$tree"
# -nc keeps the CMake build of the last run, which a clean would remove.
dpkg-buildpackage -b -us -uc -nc -j"${OMBRIX_JOBS:-$(nproc)}"

rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
mv "$work"/*.deb "$work"/*.ddeb "$work"/*.changes "$work"/*.buildinfo "$out"/
ls "$out"/*.deb
