# Sourced by the packaging tests: starts an installed copy of the program and waits for its window.
#   start_program_window EXECUTABLE CLASS LOG
# Sets `program` (the process, which the caller's clean-up kills) and `window` (the X window id),
# or calls the caller's `fail`. The service address points nowhere, so nothing goes out.
start_program_window() {
  local executable=$1 class=$2 log=$3
  MURMELO_SERVICE_URL=http://127.0.0.1:9/ "$executable" >"$log" 2>&1 &
  program=$!
  window=
  for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && return 0
    kill -0 "$program" 2>/dev/null || fail "the program ended: $(cat "$log")"
    sleep 0.2
  done
  fail "no window of class $class appeared"
}

stop_program() {
  kill "$program"
  wait "$program" 2>/dev/null || true
  program=
}
