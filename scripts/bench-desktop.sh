#!/usr/bin/env bash
# Measures the desktop program in the private headless desktop of scripts/test-env.sh:
#   - start-up: from exec to the indicator shown (goal: 300 ms), and to the main page loaded (600 ms);
#   - idle CPU of all its processes over 60 s with both pages loaded (goal: at most 0.05 %);
#   - the memory of each process as PSS (goal: at most 150 MB in total);
#   - the same start-up and memory figures for the web engine alone (bench/floor), the floor below
#     which no change of the program's own can go.
# Each figure is also printed as a `BENCH name=value unit` line for scripts/bench-all.sh.
#   scripts/bench-desktop.sh [RUNS]   RUNS start-ups (default 5), each on a fresh data folder
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ ${1-} != --inside ]]; then
  "$root/scripts/build.sh" murmelo murmelo-local-service bench_web_engine_floor >/dev/null
  exec "$root/scripts/test-env.sh" "$0" --inside "${1:-5}"
fi
runs=$2
murmelo=$root/build/src/app/linux/murmelo
local_service=$root/build/tools/local-service/murmelo-local-service
floor=$root/build/bench/bench_web_engine_floor
work=$(mktemp -d)
program_pid=
service_pid=
cleanup() {
  set +e
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
  exit 0
}
trap cleanup EXIT

"$local_service" --quiet >"$work/service.out" 2>/dev/null &
service_pid=$!
for _ in $(seq 300); do [[ -s $work/service.out ]] && break; sleep 0.1; done
export MURMELO_SERVICE_URL=$(head -n1 "$work/service.out")
export MURMELO_REPORT_STARTUP=1

moment() {  # moment FILE WHAT: the reported milliseconds, once they are there (up to 60 s)
  local line
  for _ in $(seq 600); do
    line=$(grep -m1 -E "^(murmelo|floor): $2 at" "$1" || true)
    if [[ -n $line ]]; then
      sed -E 's/.* at ([0-9]+) ms/\1/' <<<"$line"
      return
    fi
    sleep 0.1
  done
  echo "bench: no '$2' from murmelo" >&2
  exit 1
}

# The program and every process below it (the web engine's processes).
family() {
  local pids=("$1") i=0 child
  while ((i < ${#pids[@]})); do
    for child in $(pgrep -P "${pids[i]}" || true); do pids+=("$child"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

cpu_ticks() {  # cpu_ticks PID...: user + system clock ticks, summed
  local total=0 pid fields
  for pid in "$@"; do
    fields=$(sed -E 's/.*\) //' "/proc/$pid/stat" 2>/dev/null) || continue
    read -r -a f <<<"$fields"
    total=$((total + f[11] + f[12]))
  done
  echo "$total"
}

echo "== start-up ($runs runs, fresh data folder each)"
pill_times=() page_times=()
for run in $(seq "$runs"); do
  export XDG_DATA_HOME=$work/data-$run
  start=$(($(date +%s%N) / 1000000))
  "$murmelo" 2>"$work/run-$run.err" >/dev/null &
  program_pid=$!
  pill=$(moment "$work/run-$run.err" "indicator shown")
  page=$(moment "$work/run-$run.err" "main page loaded")
  moment "$work/run-$run.err" "indicator page loaded" >/dev/null
  pill_times+=($((pill - start)))
  page_times+=($((page - start)))
  echo "run $run: indicator shown after $((pill - start)) ms, main page loaded after $((page - start)) ms"
  if ((run < runs)); then
    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=
  fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
pill_median=$(median "${pill_times[@]}")
page_median=$(median "${page_times[@]}")
echo "median: indicator shown $pill_median ms, main page loaded $page_median ms"
echo "BENCH startup_indicator_shown=$pill_median ms"
echo "BENCH startup_main_page_loaded=$page_median ms"

echo
echo "== idle, both pages loaded (last run)"
sleep 30  # at rest: past the one-off work after a load (the engine's garbage collection, our trim)
read -r -a pids <<<"$(family "$program_pid")"
ticks_per_second=$(getconf CLK_TCK)
before=$(cpu_ticks "${pids[@]}")
sleep 60
after=$(cpu_ticks "${pids[@]}")
awk -v t=$((after - before)) -v hz="$ticks_per_second" \
  'BEGIN {printf "CPU over 60 s: %d ticks = %.3f %% of one core\n", t, t / hz / 60 * 100
          printf "BENCH idle_cpu=%.3f %%\n", t / hz / 60 * 100}'

echo
pss_of() {  # pss_of PID...: each process's PSS and its parts, then the total in kB
  local pid pss anon file shmem total=0
  for pid in "$@"; do
    read -r pss anon file shmem < <(awk '/^Pss:/ {p=$2} /^Pss_Anon:/ {a=$2} /^Pss_File:/ {f=$2}
      /^Pss_Shmem:/ {s=$2} END {print p+0, a+0, f+0, s+0}' "/proc/$pid/smaps_rollup" 2>/dev/null ||
      echo 0 0 0 0)
    printf '%-24s pid %-7s %6d kB  own %6d kB  files %6d kB  shared %6d kB\n' \
      "$(cat "/proc/$pid/comm")" "$pid" "$pss" "$anon" "$file" "$shmem"
    total=$((total + pss))
  done
  printf '%-24s %12s %6d kB (%d MB)\n' "total" "" "$total" $((total / 1024))
  memory_total=$total
}

echo "== memory (PSS; of it: the process's own memory, and files mapped — mostly libraries, which"
echo "   other programs of the desktop share — and shared memory)"
pss_of "${pids[@]}"
awk -v kb="$memory_total" 'BEGIN {printf "BENCH memory_pss_total=%.1f MB\n", kb / 1024}'
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=

# The same figures for the engine alone: the part of ours no change of ours can take away.
echo
echo "== the web engine alone (a window, one web view, a one-line page; $runs runs)"
shown_times=() loaded_times=()
for run in $(seq "$runs"); do
  start=$(($(date +%s%N) / 1000000))
  "$floor" 2>"$work/floor-$run.err" >/dev/null &
  program_pid=$!
  shown=$(moment "$work/floor-$run.err" "window shown")
  loaded=$(moment "$work/floor-$run.err" "page loaded")
  shown_times+=($((shown - start)))
  loaded_times+=($((loaded - start)))
  if ((run < runs)); then
    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=
  fi
done
echo "median: window shown $(median "${shown_times[@]}") ms, page loaded $(median "${loaded_times[@]}") ms"
sleep 30
read -r -a pids <<<"$(family "$program_pid")"
pss_of "${pids[@]}"
