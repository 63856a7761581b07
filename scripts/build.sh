#!/usr/bin/env bash
# Configures and builds Murmelo for development and tests (these builds accept --automation, so
# packages come from scripts/package.sh instead).
#   scripts/build.sh [TARGET...]             normal build in build/ (tests and benchmarks included)
#   scripts/build.sh --sanitize [TARGET...]  AddressSanitizer + UBSan build in build-asan/
#   scripts/build.sh --fuzz [TARGET...]      the libFuzzer targets of fuzz/ in build-fuzz/, with Clang
# With no target everything is built (for --fuzz: every fuzz target). MURMELO_JOBS sets the parallel
# jobs (default 2).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ ${1-} == --fuzz ]]; then
  shift
  dir=$root/build-fuzz
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURMELO_FUZZ=ON -DCMAKE_C_COMPILER=clang-14
    -DCMAKE_CXX_COMPILER=clang++-14)
  if (($# == 0)); then set -- fuzz; fi
elif [[ ${1-} == --sanitize ]]; then
  shift
  dir=$root/build-asan
  options=(-DCMAKE_BUILD_TYPE=Debug -DMURMELO_SANITIZE=ON -DMURMELO_BUILD_TESTS=ON
    -DMURMELO_BUILD_BENCH=OFF -DMURMELO_AUTOMATION=ON)
else
  dir=$root/build
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURMELO_SANITIZE=OFF -DMURMELO_BUILD_TESTS=ON
    -DMURMELO_BUILD_BENCH=ON -DMURMELO_AUTOMATION=ON)
fi

targets=()
for target in "$@"; do targets+=(--target "$target"); done

cmake -S "$root" -B "$dir" "${options[@]}"
cmake --build "$dir" -j "${MURMELO_JOBS:-2}" "${targets[@]}"
