#!/usr/bin/env bash
# Tries the desktop portal adapters on a real KDE Plasma desktop: a headless KWin (Wayland) with
# xdg-desktop-portal and its KDE backend on a private session bus, then the adapter tests that
# only run there (the shortcut portal's Activated/Deactivated, keys and a paste through the
# RemoteDesktop portal into a native Wayland GTK window).
#   scripts/try-kde.sh [BUILD_DIR]      (default: build; it needs the target test_adapters)
# KWin and its libraries are about 180 MB of packages, so this is no part of the usual tests; the
# packages are installed here when missing (as root). Set MURMELO_KEEP_KDE=1 to keep the scratch
# folder with the logs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
tests=$build/tests/test_adapters
if [[ ! -x $tests ]]; then
  echo "try-kde: $tests is missing: MURMELO_JOBS=1 scripts/build.sh test_adapters" >&2
  exit 2
fi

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

wait_until() {  # wait_until SECONDS COMMAND...: polls every 0.1 s
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

scratch=$(mktemp -d /tmp/murmelo-kde.XXXXXX)
pids=()
cleanup() {
  local status=$? i
  set +e
  trap - EXIT INT TERM
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  if [[ ${MURMELO_KEEP_KDE-} == 1 ]]; then
    echo "try-kde: kept $scratch" >&2
  else
    rm -rf "$scratch"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -m700 "$scratch/run"
mkdir -p "$scratch"/{config,data,cache,home,tmp}
export XDG_RUNTIME_DIR=$scratch/run XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_CACHE_HOME=$scratch/cache HOME=$scratch/home TMPDIR=$scratch/tmp
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GIO_USE_VFS=local

# A session bus of our own, without service activation: everything on it is started here.
cat >"$scratch/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$scratch/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
dbus-daemon --config-file="$scratch/bus.conf" --nofork </dev/null >/dev/null 2>"$scratch/bus.log" &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/run/bus
bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames | grep -q "\"$1\""
}
wait_until 10 bus_has org.freedesktop.DBus || { echo "try-kde: no session bus" >&2; exit 1; }

# The packaged kwin_wayland carries a file capability that a container refuses to execute; a
# plain copy runs. Software compositing: there is no GPU.
cp /usr/bin/kwin_wayland "$scratch/kwin_wayland"
started=$(date +%s%N)
KWIN_COMPOSE=Q "$scratch/kwin_wayland" --virtual --width 1280 --height 800 --socket kde-0 \
  --no-lockscreen --no-kactivities </dev/null >"$scratch/kwin.log" 2>&1 &
pids+=($!)
if ! wait_until 30 bus_has org.kde.kglobalaccel || [[ ! -S $XDG_RUNTIME_DIR/kde-0 ]]; then
  echo "try-kde: KWin did not start:" >&2
  cat "$scratch/kwin.log" >&2
  exit 1
fi
echo "try-kde: KWin up after $((($(date +%s%N) - started) / 1000000)) ms"
export MURMELO_TEST_KDE_DISPLAY=$XDG_RUNTIME_DIR/kde-0

WAYLAND_DISPLAY=kde-0 QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP=KDE \
  /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde </dev/null >"$scratch/portal-kde.log" 2>&1 &
pids+=($!)
if ! wait_until 30 bus_has org.freedesktop.impl.portal.desktop.kde; then
  echo "try-kde: the KDE portal backend did not start:" >&2
  cat "$scratch/portal-kde.log" >&2
  exit 1
fi
XDG_CURRENT_DESKTOP=KDE /usr/libexec/xdg-desktop-portal --replace </dev/null \
  >"$scratch/portal.log" 2>&1 &
pids+=($!)
if ! wait_until 30 bus_has org.freedesktop.portal.Desktop; then
  echo "try-kde: xdg-desktop-portal did not start:" >&2
  cat "$scratch/portal.log" >&2
  exit 1
fi

status=0
"$tests" --gtest_filter='DesktopPortalsOnKde.*:PortalKeys.*' | tee "$scratch/tests.log" ||
  status=$?
echo
echo "=== KDE Plasma (KWin $(dpkg-query -W -f='${Version}' kwin-wayland)) ==="
grep -E '^\[ +(OK|FAILED|SKIPPED) +\] [A-Za-z]|^shortcut ' "$scratch/tests.log" | sort -u || true
exit "$status"
