#!/usr/bin/env bash
# Tries the program on a real KDE Plasma desktop: a headless KWin (Wayland) with xdg-desktop-portal
# and its KDE backend, inside the usual test desktop (scripts/test-env.sh: its session bus, sound
# server and keyring). Then runs what only works there:
#   - the adapter tests DesktopPortalsOnKde.* (the shortcut portal's Activated/Deactivated, keys
#     and a paste through the RemoteDesktop portal into a native Wayland GTK window);
#   - the desktop test test_kde.py: the real program dictating into a window on KWin, its shortcut
#     held through the portals (when murmelo, murmeloctl and murmelo-local-service are built).
# Usage: scripts/try-kde.sh [BUILD_DIR]      (default: build; it needs the target test_adapters)
# KWin and its libraries are about 180 MB of packages, so this is no part of the test command; the
# packages are installed here when missing (as root). MURMELO_KEEP_TEST_ENV=1 keeps the logs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tests=$build/tests/test_adapters
if [[ ! -x $tests ]]; then
  echo "try-kde: $tests is missing: MURMELO_JOBS=1 scripts/build.sh test_adapters" >&2
  exit 2
fi

if [[ ${MURMELO_TEST_ENV-} != 1 ]]; then
  packages=(kwin-wayland qtwayland5 xdg-desktop-portal-kde plasma-wayland-protocols
    xdg-desktop-portal wl-clipboard)
  missing=()
  for package in "${packages[@]}"; do
    if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) != "install ok installed" ]]; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]} > 0)); then
    if [[ $(id -u) != 0 ]]; then
      echo "try-kde: install first (as root): apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 2
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  exec "$root/scripts/test-env.sh" "$0" "$build"
fi

# From here on inside the test desktop.
wait_until() {  # wait_until SECONDS COMMAND...: polls every 0.1 s
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}
bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames | grep -q "\"$1\""
}

logs=$MURMELO_TEST_ENV_DIR
pids=()
stop_ours() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap stop_ours EXIT

# The packaged kwin_wayland carries a file capability that a container refuses to execute; a
# plain copy runs. Software compositing: there is no GPU.
cp /usr/bin/kwin_wayland "$logs/kwin_wayland"
started=$(date +%s%N)
env -u DISPLAY KWIN_COMPOSE=Q "$logs/kwin_wayland" --virtual --width 1280 --height 800 \
  --socket kde-0 --no-lockscreen --no-kactivities </dev/null >"$logs/kwin.log" 2>&1 &
pids+=($!)
if ! wait_until 30 bus_has org.kde.kglobalaccel || [[ ! -S $XDG_RUNTIME_DIR/kde-0 ]]; then
  echo "try-kde: KWin did not start:" >&2
  cat "$logs/kwin.log" >&2
  exit 1
fi
echo "try-kde: KWin up after $((($(date +%s%N) - started) / 1000000)) ms"
export MURMELO_TEST_KDE_DISPLAY=$XDG_RUNTIME_DIR/kde-0

env -u DISPLAY WAYLAND_DISPLAY=kde-0 QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP=KDE \
  /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde </dev/null \
  >"$logs/portal-kde.log" 2>&1 &
pids+=($!)
if ! wait_until 30 bus_has org.freedesktop.impl.portal.desktop.kde; then
  echo "try-kde: the KDE portal backend did not start:" >&2
  cat "$logs/portal-kde.log" >&2
  exit 1
fi
env -u DISPLAY XDG_CURRENT_DESKTOP=KDE /usr/libexec/xdg-desktop-portal --replace </dev/null \
  >"$logs/portal.log" 2>&1 &
pids+=($!)
if ! wait_until 30 bus_has org.freedesktop.portal.Desktop; then
  echo "try-kde: xdg-desktop-portal did not start:" >&2
  cat "$logs/portal.log" >&2
  exit 1
fi

status=0
"$tests" --gtest_filter='DesktopPortalsOnKde.*' 2>&1 | tee "$logs/adapters.log" || status=1
desktop=skipped
if [[ -x $build/src/app/linux/murmelo && -x $build/tools/murmeloctl/murmeloctl &&
  -x $build/tools/local-service/murmelo-local-service ]]; then
  if (cd "$root/tests/desktop" &&
    MURMELO_PATH=$build/src/app/linux/murmelo MURMELOCTL_PATH=$build/tools/murmeloctl/murmeloctl \
      MURMELO_LOCAL_SERVICE_PATH=$build/tools/local-service/murmelo-local-service \
      PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m unittest -v test_kde) 2>&1 |
    tee "$logs/desktop.log"; then
    desktop=passed
  else
    desktop=FAILED
    status=1
  fi
fi

echo
echo "=== KDE Plasma: KWin $(dpkg-query -W -f='${Version}' kwin-wayland)," \
  "xdg-desktop-portal-kde $(dpkg-query -W -f='${Version}' xdg-desktop-portal-kde) ==="
grep -E '^\[ +(OK|FAILED|SKIPPED) +\] [A-Za-z]+\.[A-Za-z]+ \(|^shortcut ' "$logs/adapters.log" || true
echo "desktop test test_kde (the real program): $desktop"
exit "$status"
