#!/bin/sh
# Adds Murmelo from this folder to your desktop's application list, for you only: the desktop
# entry and the icons go into your own data folder (~/.local/share), nothing else is touched.
# Run it again after moving the folder. "--remove" takes the entry and the icons away again.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
id=app.murmelo.Murmelo

if [ "${1-}" = "--remove" ]; then
  rm -f "$data/applications/$id.desktop"
  find "$data/icons/hicolor" -path "*/apps/$id.*" -type f -exec rm -f {} + 2>/dev/null || true
  exit 0
fi

mkdir -p "$data/applications"
# The entry starts the program in this folder, wherever it was unpacked.
sed "s|^Exec=murmelo\$|Exec=\"$here/murmelo\"|" "$here/share/applications/$id.desktop" \
  > "$data/applications/$id.desktop.new"
mv "$data/applications/$id.desktop.new" "$data/applications/$id.desktop"
(cd "$here/share/icons" && find hicolor -name "$id.*" -type f) | while read -r icon; do
  mkdir -p "$data/icons/$(dirname "$icon")"
  cp "$here/share/icons/$icon" "$data/icons/$icon"
done
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
echo "Murmelo is now in your applications."
