#!/usr/bin/env bash
# Runs the desktop program on a fresh data folder against the local service; see scripts/run.sh.
#   scripts/run-desktop.sh MURMELO LOCAL_SERVICE
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
murmelo=$1
local_service=$2

if [[ -z ${DISPLAY-} && -z ${MURMELO_TEST_ENV-} ]]; then
  echo "No display: running Murmelo in the headless test desktop for 15 seconds."
  exec "$root/scripts/test-env.sh" "$0" "$@"
fi
if [[ -z ${MURMELO_PRIVATE_SESSION-} && -z ${MURMELO_TEST_ENV-} ]]; then
  # A session bus and keyring of our own: the sign-in goes to a throwaway keyring, and the
  # program is unique on this bus rather than on yours.
  exec env MURMELO_PRIVATE_SESSION=1 dbus-run-session -- sh -c \
    'printf run | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$0" "$@"' \
    "$0" "$@"
fi

work=$(mktemp -d -t murmelo-run.XXXXXX)
service_pid=
cleanup() {
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$local_service" --quiet >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 300); do [[ -s $work/service.out ]] && break; sleep 0.1; done
export MURMELO_SERVICE_URL=$(head -n1 "$work/service.out")
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
echo "Murmelo on a fresh data folder ($XDG_DATA_HOME/app.murmelo.Murmelo),"
echo "against the local service at $MURMELO_SERVICE_URL. Quit it from its tray icon."

if [[ -n ${MURMELO_TEST_ENV-} ]]; then
  "$murmelo" &
  pid=$!
  sleep 15
  import -window root "$root/build/murmelo-screenshot.png"
  echo "Screenshot of the desktop: $root/build/murmelo-screenshot.png"
  kill "$pid"
  wait "$pid" || true
  exit 0
fi
"$murmelo"
