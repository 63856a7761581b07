#!/usr/bin/env bash
# Configures and builds Murmelo.
#   scripts/build.sh [TARGET...]             normal build in build/ (tests and benchmarks included)
#   scripts/build.sh --sanitize [TARGET...]  AddressSanitizer + UBSan build in build-asan/
# With no target everything is built. MURMELO_JOBS sets the parallel jobs (default 2).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ ${1-} == --sanitize ]]; then
  shift
  dir=$root/build-asan
  options=(-DCMAKE_BUILD_TYPE=Debug -DMURMELO_SANITIZE=ON -DMURMELO_BUILD_TESTS=ON
    -DMURMELO_BUILD_BENCH=OFF)
else
  dir=$root/build
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURMELO_SANITIZE=OFF -DMURMELO_BUILD_TESTS=ON
    -DMURMELO_BUILD_BENCH=ON)
fi

targets=()
for target in "$@"; do targets+=(--target "$target"); done

cmake -S "$root" -B "$dir" "${options[@]}"
cmake --build "$dir" -j "${MURMELO_JOBS:-2}" "${targets[@]}"
