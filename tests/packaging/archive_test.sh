#!/usr/bin/env bash
# The per-user archive as a user gets it: made by CPack from the build tree, unpacked into a
# folder of one's own, its script adding the desktop entry and icon for this user only, and the
# program started from the folder (in the test desktop).
#   archive_test.sh BUILD_DIR
set -euo pipefail

build=$1
id=app.murmelo.Murmelo
work=$(mktemp -d)
program=
cleanup() {
  if [[ -n $program ]]; then kill "$program" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# shellcheck source=tests/packaging/program_window.sh
source "$(dirname "${BASH_SOURCE[0]}")/program_window.sh"

(cd "$work" && MURMELO_PACKAGING_TEST=1 cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
archive=$(ls "$work"/package/murmelo-*-linux-x86_64.tar.gz)

# One folder, "murmelo", holding the programs, the marker of a self-updating copy and the script.
tops=$(tar -tzf "$archive" | cut -d/ -f1 | sort -u)
[[ $tops == murmelo ]] || fail "the archive's top level is not the one folder murmelo: $tops"
links=$(tar -tvzf "$archive" | grep -v -E '^[-d]' || true)
[[ -z $links ]] || fail "the archive holds links or special files: $links"
mkdir -p "$work/apps" "$work/data"
tar -xzf "$archive" -C "$work/apps"
folder=$work/apps/murmelo
for file in murmelo murmeloctl murmeloctl-commands install-desktop-entry.sh; do
  [[ -x $folder/$file ]] || fail "$file is missing or not executable"
done
# The light murmeloctl finds the commands beside it.
"$folder/murmeloctl" --help | grep -q "^subcommands:" || fail "murmeloctl --help lists no subcommands"
[[ $(cat "$folder/self-update") == linux-x86_64 ]] || fail "no self-update marker"

# The script: the entry and the icons in this user's data folder, the entry starting this copy.
XDG_DATA_HOME=$work/data "$folder/install-desktop-entry.sh" >/dev/null
entry=$work/data/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx "Exec=\"$folder/murmelo\"" "$entry" || fail "Exec does not start this copy: $(grep ^Exec "$entry")"
[[ -f $work/data/icons/hicolor/scalable/apps/$id.svg ]] || fail "the SVG icon was not added"
[[ -f $work/data/icons/hicolor/48x48/apps/$id.png ]] || fail "the 48 px icon was not added"
XDG_DATA_HOME=$work/data "$folder/install-desktop-entry.sh" --remove
[[ ! -e $entry && ! -e $work/data/icons/hicolor/scalable/apps/$id.svg ]] || fail "--remove left files"

# The copy runs from its folder: its window appears with the class the entry names.
entry_class=$(sed -n 's/^StartupWMClass=//p' "$folder/share/applications/$id.desktop")
if [[ -n ${DISPLAY-} ]]; then
  start_program_window "$folder/murmelo" "$entry_class" "$work/murmelo.log"
  stop_program
elif [[ ${MURMELO_TEST_ENV-} == 1 ]]; then
  fail "no display in the test environment"
fi
echo "archive: one self-updating folder, desktop entry added and removed, program started"
