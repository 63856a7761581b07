#!/usr/bin/env bash
# Makes the packages users install, from a build of their own in build-package/ that accepts no
# outside control (no --automation):
#   scripts/package.sh    build-package/murmelo_VERSION_amd64.deb and
#                         build-package/murmelo-VERSION-linux-x86_64.tar.gz
# MURMELO_JOBS sets the parallel jobs (default 2). Signed releases with their update manifest come
# from scripts/release.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-package

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURMELO_BUILD_TESTS=OFF \
  -DMURMELO_BUILD_BENCH=OFF -DMURMELO_AUTOMATION=OFF >/dev/null
cmake --build "$build" -j "${MURMELO_JOBS:-2}" --target murmelo murmeloctl murmelo_icons
(cd "$build" && cpack -G DEB && cpack -G TGZ)
