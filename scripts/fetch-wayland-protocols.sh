#!/usr/bin/env bash
# Puts the Wayland protocol descriptions the Wayland adapters are generated from into a cache
# folder outside the tree (they are in no Debian 12 binary package): the wlroots protocols from
# Debian's own wlroots source package, which apt fetches from the archive and checks against the
# archive's signed index. Does nothing when they are there already.
#   scripts/fetch-wayland-protocols.sh [FOLDER]   (default ~/.cache/murmelo/wayland-protocols)
set -euo pipefail

dest=${1:-${MURMELO_WAYLAND_PROTOCOLS:-$HOME/.cache/murmelo/wayland-protocols}}
wanted=(virtual-keyboard-unstable-v1.xml wlr-data-control-unstable-v1.xml
  wlr-foreign-toplevel-management-unstable-v1.xml wlr-layer-shell-unstable-v1.xml
  wlr-virtual-pointer-unstable-v1.xml)

have_all() {
  local name
  for name in "${wanted[@]}"; do [[ -s $dest/wlroots/$name ]] || return 1; done
}
if have_all; then
  echo "wayland protocols: in $dest/wlroots"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/source"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/sources.list"
# A private list of source indexes: the machine's own apt configuration stays as it is.
apt_options=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  exit 1
}
(cd "$work/source" && apt-get "${apt_options[@]}" source --download-only wlroots) \
  >>"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  exit 1
}
orig=$(compgen -G "$work/source/wlroots_*.orig.tar.*" | head -n1)
mkdir -p "$dest/wlroots.new"
members=()
for name in "${wanted[@]}"; do members+=("--wildcards" "*/protocol/$name"); done
tar -xf "$orig" -C "$dest/wlroots.new" --strip-components=2 "${members[@]}"
basename "$orig" >"$dest/wlroots.new/SOURCE"
rm -rf "$dest/wlroots"
mv "$dest/wlroots.new" "$dest/wlroots"
have_all
echo "wayland protocols: fetched into $dest/wlroots ($(cat "$dest/wlroots/SOURCE"))"
