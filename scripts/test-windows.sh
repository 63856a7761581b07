#!/usr/bin/env bash
# Runs the Windows build's test suites under wine, in the headless desktop of scripts/test-env.sh
# (its X server carries wine's windows, tray and clipboard; its PulseAudio server is what WASAPI
# records and plays through):
#   scripts/test-windows.sh [CTEST ARG...]     e.g. scripts/test-windows.sh -R Credential
# Builds first (scripts/build-windows.sh project; the libraries come from its cache). Each run gets
# a fresh wine prefix inside the desktop's scratch folder, whose server is started once before the
# tests, so that no test pays for wine's start-up.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ ${1-} != --inside ]]; then
  if [[ -z ${MURMELO_WINDOWS_NO_BUILD-} ]]; then "$root/scripts/build-windows.sh" project; fi
  exec "$root/scripts/test-env.sh" "$root/scripts/test-windows.sh" --inside "$@"
fi
shift

export WINEPREFIX=$MURMELO_TEST_ENV_DIR/wineprefix WINEDEBUG=-all
# Wine asks to install Mono and Gecko when a prefix is made; neither is needed.
export WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wine wineboot -i >/dev/null 2>&1

# One test at a time, as in the Linux test command: the adapters' tests share the desktop's focus,
# clipboard, sound server and credentials. The keyboard's tests come first: wine keeps a key state
# of its own that a menu's keys can leave changed. Then the other adapters' tests, which need wine's
# windows at their best: now and then wine leaves a test process hanging at its start or end, and
# its server is slower after that. A test that runs into the time limit is run once more.
keyboard='^(SendInputKeyboard|WindowsShortcuts|WindowsForegroundWindow|WindowsKeyCodes)[.]'
status=0
for selection in "-R $keyboard" "-L adapters -E $keyboard" "-LE adapters"; do
  # shellcheck disable=SC2086 # several words on purpose
  ctest --test-dir "$root/build-windows" --output-on-failure --no-tests=ignore --timeout 120 \
    --repeat after-timeout:2 $selection "$@" || status=1
done
exit $status
