#!/usr/bin/env bash
# The .deb as a user gets it: made by CPack from the build tree, installed with dpkg, its desktop
# entry and metainfo validated, the installed program started in the test desktop (its window must
# carry the class the entry names), and removed again without a file left behind.
#   deb_test.sh BUILD_DIR
# Installing packages needs root and dpkg; without them the test is skipped (exit code 77). It is
# also skipped when a package named murmelo is installed already: it is never replaced.
set -euo pipefail

build=$1
id=app.murmelo.Murmelo
skip() { echo "skipped: $*"; exit 77; }
[[ $(id -u) == 0 ]] || skip "installing a .deb needs root"
if ! command -v dpkg >/dev/null || ! command -v dpkg-deb >/dev/null; then skip "dpkg is not available"; fi
if dpkg-query -W -f='${Status}' murmelo 2>/dev/null | grep -q 'ok installed'; then
  skip "a murmelo package is installed already"
fi

work=$(mktemp -d)
program=
cleanup() {
  if [[ -n $program ]]; then kill "$program" 2>/dev/null || true; fi
  if dpkg-query -W -f='${Status}' murmelo 2>/dev/null | grep -q 'ok installed'; then
    dpkg -r murmelo >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# shellcheck source=tests/packaging/program_window.sh
source "$(dirname "${BASH_SOURCE[0]}")/program_window.sh"

(cd "$work" && MURMELO_PACKAGING_TEST=1 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/murmelo_*.deb)

# Nothing outside /usr, dependencies computed from the shared libraries.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -E '^\./(usr/.*)?$' || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsodium23 libarchive13; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg -i "$deb" >/dev/null
mapfile -t installed < <(dpkg -L murmelo)
for file in /usr/bin/murmelo /usr/bin/murmeloctl /usr/bin/murmeloctl-commands \
  /usr/share/applications/$id.desktop \
  /usr/share/metainfo/$id.metainfo.xml /usr/share/icons/hicolor/scalable/apps/$id.svg \
  /usr/share/icons/hicolor/48x48/apps/$id.png; do
  [[ -f $file ]] || fail "not installed: $file"
done
/usr/bin/murmeloctl --help | grep -q "^subcommands:" || fail "murmeloctl --help lists no subcommands"
[[ $(file -b --mime-type /usr/share/icons/hicolor/256x256/apps/$id.png) == image/png ]] ||
  fail "the 256 px icon is not a PNG"
desktop-file-validate /usr/share/applications/$id.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml >/dev/null ||
  fail "appstreamcli validate"
entry_icon=$(sed -n 's/^Icon=//p' /usr/share/applications/$id.desktop)
entry_class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/$id.desktop)
[[ -f /usr/share/icons/hicolor/scalable/apps/$entry_icon.svg ]] || fail "no icon named $entry_icon"
# The installed copy is left to the package manager: it carries no self-update marker.
[[ ! -e /usr/bin/self-update ]] || fail "the .deb carries the self-update marker"

# The installed program starts, and its window's class is the entry's.
if [[ -n ${DISPLAY-} ]]; then
  start_program_window /usr/bin/murmelo "$entry_class" "$work/murmelo.log"
  xprop -id "$window" WM_CLASS | grep -q "\"$entry_class\"" || fail "WM_CLASS is not $entry_class"
  stop_program
elif [[ ${MURMELO_TEST_ENV-} == 1 ]]; then
  fail "no display in the test environment"
fi

dpkg -r murmelo >/dev/null
for path in "${installed[@]}"; do
  [[ -f $path || -L $path ]] && fail "left behind: $path"
done
[[ ! -e /usr/share/icons/hicolor/scalable/apps/$id.svg ]] || fail "icon left behind"
echo "deb: installed, validated, started and removed"
