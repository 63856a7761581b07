#!/usr/bin/env bash
# Runs every performance benchmark of the project one after the other and prints one table: each
# figure, the value measured, its goal and whether the goal is met. Several minutes (one of them
# spent measuring the idle program); best on an otherwise quiet machine.
#   scripts/bench-all.sh
# Each benchmark's whole output is kept in build/bench-all/NAME.log; the figures come from its
# `BENCH name=value unit` lines. A figure that is missing (its benchmark failed) is shown as such.
# Exits 0 only when every figure was measured and meets its goal.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
logs=$root/build/bench-all

if ! "$root/scripts/build.sh" murmelo murmeloctl murmelo-local-service bench_history_bench \
  >/dev/null; then
  echo "bench-all: the build failed" >&2
  exit 1
fi
mkdir -p "$logs"
rm -f "$logs"/*.log

run() {  # run NAME COMMAND...: the command's output into NAME.log, its outcome on the terminal
  local name=$1 started=$SECONDS
  shift
  printf '%-18s ' "$name"
  if "$@" >"$logs/$name.log" 2>&1; then
    echo "done in $((SECONDS - started)) s"
  else
    echo "FAILED after $((SECONDS - started)) s (see $logs/$name.log)"
  fi
}

# The store's query on its own, with no page around it: the median of five repetitions.
history_query() {
  "$root/build/bench/bench_history_bench" --benchmark_filter='^BM_HistoryTextQueryNoMatch$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$logs/history-query.json" --benchmark_out_format=json || return
  python3 - "$logs/history-query.json" <<'EOF'
import json, sys
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("aggregate_name") == "median":
        print("BENCH history_query_no_match=%.2f %s" % (run["real_time"], run["time_unit"]))
EOF
}

cd "$root" || exit 1
run history-query history_query
run history-search scripts/test-env.sh /usr/bin/python3 scripts/bench-history-search.py
run dictation scripts/test-env.sh /usr/bin/python3 scripts/bench-dictation.py
run desktop scripts/bench-desktop.sh

echo
python3 - "$logs" <<'EOF'
import glob, os, sys

# figure, BENCH name, goal (at most), unit
GOALS = [
    ("our own time, key release -> text (X11), median", "dictation_own_time_x11_median", 12, "ms"),
    ("our own time, key release -> text (X11), worst", "dictation_own_time_x11_worst", 20, "ms"),
    ("History search keystroke -> redrawn list, 100,000 rows, median",
     "history_search_keystroke_to_list_median", 50, "ms"),
    ("History page thread busy while typing, longest", "history_search_page_busy_max", 50, "ms"),
    ("search query, no match, 100,000 rows", "history_query_no_match", 10, "ms"),
    ("start-up: indicator shown (median)", "startup_indicator_shown", 300, "ms"),
    ("start-up: main page loaded (median)", "startup_main_page_loaded", 600, "ms"),
    ("idle CPU, both pages loaded, all processes", "idle_cpu", 0.05, "%"),
    ("memory, PSS of all processes at rest", "memory_pss_total", 150, "MB"),
]

measured = {}
for log in sorted(glob.glob(os.path.join(sys.argv[1], "*.log"))):
    with open(log, errors="replace") as f:
        for line in f:
            if not line.startswith("BENCH "):
                continue
            name, _, rest = line[len("BENCH "):].partition("=")
            value, _, unit = rest.strip().partition(" ")
            measured[name] = (float(value), unit)

rows, all_met = [], True
for figure, name, goal, unit in GOALS:
    if name not in measured:
        rows.append((figure, "not measured", "<= %g %s" % (goal, unit), "?"))
        all_met = False
        continue
    value, got_unit = measured[name]
    if got_unit != unit:
        rows.append((figure, "%g %s?" % (value, got_unit), "<= %g %s" % (goal, unit), "?"))
        all_met = False
        continue
    met = value <= goal
    all_met = all_met and met
    rows.append((figure, "%g %s" % (value, unit), "<= %g %s" % (goal, unit),
                 "\u2713" if met else "\u2717"))

header = ("figure", "measured", "goal", "met")
widths = [max(len(row[i]) for row in rows + [header]) for i in range(3)]
for row in [header] + rows:
    print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)) + "  " + row[3])
sys.exit(0 if all_met else 1)
EOF
