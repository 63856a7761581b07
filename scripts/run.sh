#!/usr/bin/env bash
# Builds Murmelo and runs it.
#   scripts/run.sh          shows the command-line companion at work on a fresh data folder,
#                           then a dictation of synthetic speech through the local service
#   scripts/run.sh ARG...   runs `murmeloctl ARG...` on your own data folder
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The desktop program goes here once its window exists: build its target as well and
# `exec "$root/build/<path>/murmelo" "$@"` instead of the companion below.
"$root/scripts/build.sh" murmeloctl murmelo-local-service
ctl=$root/build/tools/murmeloctl/murmeloctl
local_service=$root/build/tools/local-service/murmelo-local-service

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

echo
echo "A dictation of synthetic speech through the local service, in a private session:"
"$root/scripts/test-env.sh" "$root/scripts/demo-dictation.sh" "$ctl" "$local_service" "$data"
