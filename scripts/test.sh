#!/usr/bin/env bash
# Builds Murmelo twice and runs the whole test suite on each build, inside the private headless
# desktop of scripts/test-env.sh, then the fuzz targets over their seed inputs:
#   1. build/       the normal build (benchmarks are built, not run);
#   2. build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. build-fuzz/  the libFuzzer targets (Clang), each seed input once (scripts/fuzz.sh all 0).
# Exits non-zero when a build, any test or any fuzz target fails. Extra arguments go to both ctest runs, e.g.
# `scripts/test.sh -R Settings`. MURMELO_TEST_JOBS runs that many tests at once (default 1: the
# tests share one display, one sound server and one keyring).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# Sanitizer reports must fail the test that caused them, with a stack to read.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}

summaries=()
failed=0
total_passed=0 total_failed=0 total_skipped=0

run_suite() {  # run_suite DIR LABEL [CTEST ARG...]
  local dir=$1 label=$2 status=0
  shift 2
  echo "== $label: running the tests in $dir/"
  scripts/test-env.sh ctest --test-dir "$dir" --output-on-failure --no-tests=error \
    --timeout 300 -j "${MURMELO_TEST_JOBS:-1}" "$@" 2>&1 | tee "$dir/ctest.log" || status=$?

  # ctest closes with "N% tests passed, F tests failed out of T"; skipped tests are listed under
  # "The following tests did not run" and counted among the passed ones.
  local line total=0 failures=0 skipped=0
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest.log" | tail -n1 || true)
  if [[ -n $line ]]; then
    failures=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$dir/ctest.log" || true)
    if ((skipped > 0)); then line+=" ($skipped skipped)"; fi
    summaries+=("$label: $line")
  else
    summaries+=("$label: ctest did not finish (exit code $status)")
  fi
  total_failed=$((total_failed + failures))
  total_skipped=$((total_skipped + skipped))
  total_passed=$((total_passed + total - failures - skipped))
  if ((status != 0)); then failed=1; fi
}

run_fuzz_regression() {
  local status=0 log line passes failures
  log=$(mktemp)
  echo "== fuzz regression: every seed input of every fuzz target once"
  scripts/fuzz.sh all 0 2>&1 | tee "$log" || status=$?
  line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n1 || true)
  rm -f "$log"
  if [[ -n $line ]]; then
    passes=$(sed -E 's/^fuzz: ([0-9]+) passed.*/\1/' <<<"$line")
    failures=$(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")
    summaries+=("fuzz regression: $passes targets passed, $failures failed")
    total_passed=$((total_passed + passes))
    total_failed=$((total_failed + failures))
  else
    summaries+=("fuzz regression: did not finish (exit code $status)")
  fi
  if ((status != 0)); then failed=1; fi
}

scripts/build.sh
run_suite build "normal build" "$@"

scripts/build.sh --sanitize
run_suite build-asan "sanitizer build" "$@"

run_fuzz_regression

echo
echo "== summary"
for summary in "${summaries[@]}"; do echo "$summary"; done
echo "tests: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit "$failed"
