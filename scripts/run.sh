#!/usr/bin/env bash
# Builds Murmelo and runs it.
#   scripts/run.sh          starts the desktop program on a fresh data folder against the local
#                           service, in a private session (its own session bus and keyring), so
#                           nothing touches your own settings, history or sign-in
#   scripts/run.sh ARG...   runs the command-line companion, `murmeloctl ARG...`, on your own data
# With a display (DISPLAY set) the window, the tray icon and the indicator appear on it. Without
# one the program runs in the headless test desktop and a screenshot is saved instead.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if (($# > 0)); then
  "$root/scripts/build.sh" murmeloctl >/dev/null
  exec "$root/build/tools/murmeloctl/murmeloctl" "$@"
fi

"$root/scripts/build.sh" murmelo murmelo-local-service
exec "$root/scripts/run-desktop.sh" "$root/build/src/app/linux/murmelo" \
  "$root/build/tools/local-service/murmelo-local-service"
