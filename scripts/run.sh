#!/usr/bin/env bash
# Builds Murmelo and runs it.
#   scripts/run.sh          shows the command-line companion at work on a fresh data folder
#   scripts/run.sh ARG...   runs `murmeloctl ARG...` on your own data folder
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The desktop program goes here once its window exists: build its target as well and
# `exec "$root/build/<path>/murmelo" "$@"` instead of the companion below.
"$root/scripts/build.sh" murmeloctl
ctl=$root/build/tools/murmeloctl/murmeloctl

if (($# > 0)); then
  exec "$ctl" "$@"
fi

data=$(mktemp -d -t murmelo-data.XXXXXX)
trap 'rm -rf "$data"' EXIT

show() {
  echo
  echo "\$ murmeloctl $*"
  "$ctl" "$@"
  echo
}

echo
echo "Murmelo's command-line companion on a fresh data folder ($data):"
show --data-dir "$data" settings
show --data-dir "$data" history
echo "It created:"
ls -l "$data"
