#!/usr/bin/env bash
# Runs one command inside a private headless desktop and tears it down afterwards:
#   scripts/test-env.sh COMMAND [ARG...]
# for example `scripts/test-env.sh build/tests/test_audio --gtest_filter='Capture*'`.
#
# The command sees:
#   - HOME, TMPDIR and XDG_* folders inside one scratch folder (MURMELO_TEST_ENV_DIR), so nothing
#     the program, GTK, WebKit or PulseAudio writes lands in the real home or stays behind;
#   - an Xvfb display (DISPLAY) on a free number, 1280x800x24, with openbox as window manager;
#   - a PulseAudio server (PULSE_SERVER) with the null sink "speakers" (default output), the null
#     sink "micfeed" and the source "virtmic" fed by it (default input): whatever is played into
#     micfeed, e.g. `PULSE_SINK=micfeed espeak-ng "hello"`, is what virtmic records;
#   - a private session bus (DBUS_SESSION_BUS_ADDRESS) with gnome-keyring's Secret Service, its
#     default collection unlocked, and notification-daemon;
#   - a headless sway (Wayland) desktop for the tests that ask for it: its socket's path in
#     MURMELO_TEST_WAYLAND_DISPLAY and its IPC socket in MURMELO_TEST_SWAYSOCK (WAYLAND_DISPLAY
#     itself stays unset, so everything else runs on X11), with a bar "tray-bar" that only a test
#     starts (`swaybar -b tray-bar`);
#   - MURMELO_TEST_ENV=1, which turns skipped integration tests into failing ones when a facility
#     is missing.
# The exit code is the command's. Set MURMELO_KEEP_TEST_ENV=1 to keep the scratch folder (it holds
# the servers' logs).
set -euo pipefail

wait_until() {  # wait_until SECONDS COMMAND...: polls every 0.1 s
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

scratch=$(mktemp -d -t murmelo-env.XXXXXX)
export MURMELO_TEST_ENV_DIR=$scratch
pids=()  # background processes started here, stopped in reverse order

running() {  # running PID: true while the process exists and is not a zombie
  [[ -r /proc/$1/status ]] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

stop_pid() {  # stop_pid PID: TERM, then KILL after 5 s
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  if ! wait_until 5 eval "! running $pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true  # reaps it when it is our child
}

# Every process started below inherits MURMELO_TEST_ENV_DIR; anything still carrying it at the
# end was left behind by the command under test or by a daemon, and is stopped too.
stop_leftovers() {
  local entry pid found=()
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    if grep -qzxF "MURMELO_TEST_ENV_DIR=$scratch" "$entry/environ" 2>/dev/null; then
      found+=("$pid")
    fi
  done
  for pid in "${found[@]}"; do
    [[ -r /proc/$pid/cmdline ]] || continue
    echo "test-env: stopping leftover process $pid ($(tr '\0' ' ' </proc/"$pid"/cmdline))" >&2
    stop_pid "$pid"
  done
}

cleanup() {
  local status=$? i
  set +e
  trap - EXIT INT TERM
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    case ${pids[i]} in
      dir:*) rm -rf "${pids[i]#dir:}" ;;
      pulse:*)
        # The orderly way out; the signal only when it does not listen.
        pactl exit >/dev/null 2>&1
        if ! wait_until 5 eval "! running ${pids[i]#pulse:}"; then stop_pid "${pids[i]#pulse:}"; fi
        wait "${pids[i]#pulse:}" 2>/dev/null
        ;;
      *) stop_pid "${pids[i]}" ;;
    esac
  done
  stop_leftovers
  if [[ ${MURMELO_KEEP_TEST_ENV-} == 1 ]]; then
    echo "test-env: kept $scratch" >&2
  else
    rm -rf "$scratch"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -m700 "$scratch/run"
mkdir -p "$scratch"/{config,data,cache,home,pulse-state,tmp}
export XDG_RUNTIME_DIR=$scratch/run XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_CACHE_HOME=$scratch/cache HOME=$scratch/home
# Temporary files that a test forgets go away with the scratch folder.
export TMPDIR=$scratch/tmp
unset WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS PULSE_SINK PULSE_SOURCE
# No accessibility bus, dconf or gvfs daemons: they would be started behind our back.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GIO_USE_VFS=local

# Display: Xvfb picks a free number itself and writes it to the file once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" </dev/null \
  >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
if ! wait_until 20 grep -q '^[0-9]' "$scratch/display"; then
  echo "test-env: Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$(head -n1 "$scratch/display")

openbox --sm-disable </dev/null >"$scratch/openbox.log" 2>&1 &
pids+=($!)

# Sound server with its socket, state and cookie in the scratch folder.
export PULSE_RUNTIME_PATH=$scratch/run/pulse PULSE_STATE_PATH=$scratch/pulse-state
export PULSE_COOKIE=$scratch/pulse-state/cookie PULSE_SERVER=unix:$scratch/run/pulse/native
export PULSE_CLIENTCONFIG=$scratch/pulse-client.conf
# A client must never start a server of its own, e.g. after `pactl exit`.
echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
cat >"$scratch/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$scratch/run/pulse/native
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=micfeed sink_properties=device.description=MicFeed
load-module module-remap-source source_name=virtmic master=micfeed.monitor source_properties=device.description=VirtualMic
set-default-sink speakers
set-default-source virtmic
PA
# In the foreground as our own child, so that it is reaped once it has stopped.
pulseaudio -n -F "$scratch/pulse.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit=no \
  --log-target="file:$scratch/pulse.log" </dev/null >/dev/null 2>&1 &
pids+=("pulse:$!")
if ! wait_until 10 pactl info; then
  echo "test-env: PulseAudio did not start:" >&2
  cat "$scratch/pulse.log" >&2
  exit 1
fi
# Without a reader an idle null sink renders in 2-second blocks, and a new capture of its
# monitor gets its first audio late.
for monitor in micfeed.monitor speakers.monitor; do
  pacat -r --latency-msec=10 -d "$monitor" </dev/null >/dev/null 2>>"$scratch/pacat.log" &
  pids+=($!)
done
# They take effect only once the sink has finished the long block it began while idle, which
# leaves the first second or two of a test's recording empty: wait until the virtual microphone
# delivers at least half of what half a second of recording should.
mic_delivers() {
  local bytes
  bytes=$(timeout 0.5 parecord -d virtmic --raw --rate=16000 --channels=1 --format=s16le \
    2>/dev/null | wc -c)
  ((bytes >= 8000))
}
if ! wait_until 10 mic_delivers; then
  echo "test-env: the virtual microphone delivers no audio:" >&2
  cat "$scratch/pulse.log" >&2
  exit 1
fi

# A headless Wayland desktop beside the X11 one: sway, which refuses to run as root, runs as an
# unprivileged user of its own in a folder of its own; the tests (root or not) reach its socket by
# path. Only what a test points at it (WAYLAND_DISPLAY=$MURMELO_TEST_WAYLAND_DISPLAY) uses it:
# everything else stays on X11.
sway_user=$(id -un)
if [[ $(id -u) == 0 ]]; then
  sway_user=murmelo-desktop
  id "$sway_user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --shell /usr/sbin/nologin "$sway_user"
fi
# Outside the scratch folder, which only we may enter.
wayland_dir=$(mktemp -d /tmp/murmelo-wayland.XXXXXX)
pids+=("dir:$wayland_dir")
# Session bus without service activation: everything on it is started here, so nothing it
# spawns can outlive the run. The daemon is our own child rather than dbus-run-session's, which
# would leave it unreaped.
cat >"$scratch/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/run</listen>
  <listen>unix:path=$wayland_dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
dbus-daemon --config-file="$scratch/bus.conf" --nofork --print-address=3 3>"$scratch/bus.address" \
  </dev/null >/dev/null 2>"$scratch/bus.log" &
pids+=($!)
if ! wait_until 10 grep -q '^unix:' "$scratch/bus.address"; then
  echo "test-env: the session bus did not start:" >&2
  cat "$scratch/bus.log" >&2
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus.address")
# The second address, which sway's user reaches: its key bindings run `murmeloctl dictate`.
chown "$sway_user:" "$wayland_dir/bus"

# --unlock reads the password from standard input and creates the "login" collection unlocked;
# without it lookups quietly find nothing and stores fail.
printf test | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$scratch/keyring.log" 2>&1 &
pids+=($!)
/usr/lib/notification-daemon/notification-daemon </dev/null >"$scratch/notifications.log" 2>&1 &
pids+=($!)

bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames | grep -q "\"$1\""
}
for name in org.freedesktop.secrets org.freedesktop.Notifications; do
  if ! wait_until 20 bus_has "$name"; then
    echo "test-env: $name did not appear on the session bus (logs in $scratch)" >&2
    exit 1
  fi
done
# openbox shows itself with a window of its own class once it manages the screen.
if ! wait_until 10 xdotool search --class openbox; then
  echo "test-env: openbox did not start:" >&2
  cat "$scratch/openbox.log" >&2
  exit 1
fi

# The bar is there for a test to run it itself (swaybar -b tray-bar) on a session bus of its own:
# sway's own swaybar would be the tray's StatusNotifier watcher on the shared bus, where the X11
# tray tests bring their own.
cat >"$wayland_dir/sway.conf" <<SWAY
output HEADLESS-1 resolution 1280x800
default_border none
focus_on_window_activation focus
bar {
  id tray-bar
  position top
  tray_output *
  swaybar_command true
}
SWAY
chmod 644 "$wayland_dir/sway.conf"
chown "$sway_user:" "$wayland_dir"
sway_env=(env -i PATH=/usr/bin:/bin HOME="$wayland_dir" XDG_RUNTIME_DIR="$wayland_dir"
  MURMELO_TEST_ENV_DIR="$scratch" DBUS_SESSION_BUS_ADDRESS="unix:path=$wayland_dir/bus"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1
  WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1)
if [[ $sway_user != "$(id -un)" ]]; then
  setpriv --reuid="$sway_user" --regid="$sway_user" --clear-groups "${sway_env[@]}" \
    sway -c "$wayland_dir/sway.conf" </dev/null >"$scratch/sway.log" 2>&1 &
else
  "${sway_env[@]}" sway -c "$wayland_dir/sway.conf" </dev/null >"$scratch/sway.log" 2>&1 &
fi
pids+=($!)
sway_ready() {
  local socket
  socket=$(compgen -G "$wayland_dir/sway-ipc.*.sock" | head -n1) || return 1
  [[ -S $wayland_dir/wayland-1 ]] && SWAYSOCK=$socket swaymsg -t get_version
}
if ! wait_until 20 sway_ready; then
  echo "test-env: sway did not start:" >&2
  cat "$scratch/sway.log" >&2
  exit 1
fi
export MURMELO_TEST_WAYLAND_DISPLAY=$wayland_dir/wayland-1
export MURMELO_TEST_SWAYSOCK=$(compgen -G "$wayland_dir/sway-ipc.*.sock" | head -n1)

export MURMELO_TEST_ENV=1
status=0
"$@" || status=$?
exit "$status"
