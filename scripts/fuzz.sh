#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ (built into build-fuzz/ with Clang by scripts/build.sh --fuzz).
#   scripts/fuzz.sh TARGET|all SECONDS [RUNS]
# SECONDS > 0 fuzzes each target for that long, starting from its seed corpus in fuzz/corpus/TARGET
# plus what earlier runs found in build-fuzz/corpus/TARGET (new inputs go there, never into the
# repository); a crashing input is saved in build-fuzz/artifacts/. RUNS, when given, ends a target
# early once it has executed that many inputs. SECONDS = 0 is the regression
# run of the test command: every seed input once, no fuzzing. Prints the executions of each target
# and closes with "fuzz: N passed, N failed"; exits non-zero when a target crashed or failed a check.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if (($# < 2 || $# > 3)) || ! [[ $2 =~ ^[0-9]+$ && ${3:-0} =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS [RUNS]" >&2
  exit 2
fi

targets=()
if [[ $1 == all ]]; then
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
else
  [[ -f fuzz/$1.cpp ]] || { echo "fuzz: no target $1 (see fuzz/*.cpp)" >&2; exit 2; }
  targets=("$1")
fi
seconds=$2
max_runs=${3:-0}

build_targets=()
for target in "${targets[@]}"; do build_targets+=("fuzz_$target"); done
scripts/build.sh --fuzz "${build_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}

logs=build-fuzz/logs
mkdir -p "$logs" build-fuzz/artifacts
passed=0 failed=0
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/$target
  log=$logs/$target.log
  options=(-print_final_stats=1 -timeout=60 -rss_limit_mb=4096
    "-artifact_prefix=build-fuzz/artifacts/$target-")
  if ((seconds == 0)); then
    options+=(-runs=0 "$seeds")
  else
    mkdir -p "build-fuzz/corpus/$target"
    options+=("-max_total_time=$seconds")
    ((max_runs == 0)) || options+=("-runs=$max_runs")
    options+=("build-fuzz/corpus/$target" "$seeds")
  fi
  status=0
  "build-fuzz/fuzz/fuzz_$target" "${options[@]}" >"$log" 2>&1 || status=$?
  runs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+).*/\1/p' "$log" | tail -n1)
  if ((status == 0)); then
    passed=$((passed + 1))
    printf '%-22s %12s executions  ok\n' "$target" "${runs:-?}"
  else
    failed=$((failed + 1))
    printf '%-22s %12s executions  FAILED (exit code %d, see %s)\n' "$target" "${runs:-?}" \
      "$status" "$log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed|.*runtime error|writing JSON threw)' "$log" |
      head -n 5 | sed 's/^/    /' || true
  fi
done

echo "fuzz: $passed passed, $failed failed"
((failed == 0))
