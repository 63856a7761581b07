#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Murmelo needs.
# Safe to run again: when everything is already installed it only asks dpkg and returns.
set -euo pipefail

# One package per line; add new ones where they belong.
packages=(
  # Toolchain and test frameworks
  build-essential
  cmake
  ccache
  pkg-config
  clang-format
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  clang-14
  libclang-rt-14-dev
  nodejs

  # Libraries used across the code
  nlohmann-json3-dev
  libsqlite3-dev
  libicu-dev
  libpcre2-dev

  # Desktop: window, web view, tray, notifications, X11 input
  # (never dbus-x11: it makes GTK and WebKit start bus daemons that outlive the program)
  xvfb
  openbox
  xcompmgr  # a compositor the indicator's transparency is tested under, started by that test
  xdotool
  xclip
  libgtk-3-dev
  libwebkit2gtk-4.1-dev
  libayatana-appindicator3-dev
  libnotify-dev
  notification-daemon
  libxtst-dev
  libx11-dev
  libx11-xcb-dev
  x11-xkb-utils
  xterm
  imagemagick
  libglib2.0-dev-bin

  # Wayland: the client library, keymaps and the indicator's layer; the headless sway desktop the
  # tests run beside the X11 one, its terminal and its clipboard tools
  libwayland-dev
  libxkbcommon-dev
  libgtk-layer-shell-dev
  sway
  foot
  wl-clipboard
  wtype
  wayland-utils
  grim

  # Glyphs for the pages' Arabic, Devanagari and Japanese texts
  fonts-noto-core
  fonts-noto-cjk
  # and the symbols of the history rows and the usage bars
  fonts-noto-color-emoji

  # Driving the desktop program in tests: WebDriver, X11 read back from Python, and the small GTK
  # window the dictation tests type into
  webkit2gtk-driver
  python3-selenium
  python3-xlib
  python3-gi
  gir1.2-gtk-3.0
  e2fsprogs

  # Audio and the offline recognizer
  pulseaudio
  pulseaudio-utils
  libpulse-dev
  sox
  espeak-ng
  pocketsphinx
  libpocketsphinx-dev
  pocketsphinx-en-us

  # Network, secrets and signed updates
  libboost-dev
  libcurl4-openssl-dev
  libssl-dev
  libsecret-1-dev
  gnome-keyring
  libsodium-dev
  minisign
  libarchive-dev
  openssl
  ca-certificates
  curl

  # Session bus for the test environment
  dbus

  # Packages: the icon rendered at build time, the .deb's checks (CPack's dependency scan uses
  # dpkg-shlibdeps from dpkg-dev)
  librsvg2-bin
  dpkg-dev
  desktop-file-utils
  appstream
  x11-utils
  file
)

declare -A installed=()
while read -r name status; do
  if [[ $status == ii* ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for package in "${packages[@]}"; do
  [[ -n ${installed[$package]-} ]] || missing+=("$package")
done

fetch_protocols() {
  "$(dirname "${BASH_SOURCE[0]}")/fetch-wayland-protocols.sh"
}

if ((${#missing[@]} == 0)); then
  echo "deps: all ${#packages[@]} packages are installed"
  fetch_protocols
  exit 0
fi

sudo=()
if [[ $(id -u) != 0 ]]; then
  sudo=(sudo)
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_options=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}" </dev/null
fetch_protocols
