#!/usr/bin/env bash
# Runs a Windows program of the cross-build under wine: ctest's emulator for build-windows/. The
# prefix is the one scripts/test-windows.sh prepares (or WINEPREFIX when set); wine's own
# diagnostics stay off so that test output is the program's.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/murmelo-windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
