#!/usr/bin/env bash
# Runs a Windows program of the cross-build under wine: ctest's emulator for build-windows/. The
# prefix is the one scripts/test-windows.sh prepares (or WINEPREFIX when set); wine's own
# diagnostics stay off so that test output is the program's.
#
# The program's output goes through a file: wine starts its desktop process (explorer.exe) from
# the first program that shows a window, and that process, which lingers about 20 s after the last
# window closes, would otherwise hold ctest's pipe open, and ctest would wait for it.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/murmelo-windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
wine "$@" </dev/null >"$output" 2>&1 || status=$?
cat "$output"
exit "$status"
