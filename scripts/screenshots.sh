#!/usr/bin/env bash
# Takes every screen of the main window and the recording indicator from the real program in the
# headless test desktop, in light and dark, in English, Arabic, Bulgarian and Japanese, each list
# with rows and empty, a failed read, a search without a match and the keyboard's focus ring:
#   scripts/screenshots.sh [OUTPUT_FOLDER]     (default build/screenshots)
# MURMELO_SHOT_LANGUAGES="de el" picks other interface languages; MURMELO_SHOT_PARTS="empty settings"
# takes only those groups of screens (see screenshots.py; "indicator" is the recording indicator's
# states on their own and over light and dark desktops, with and without a compositor, and on sway).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/screenshots}

"$root/scripts/build.sh" murmelo murmeloctl murmelo-local-service >/dev/null
export MURMELO_PATH=$root/build/src/app/linux/murmelo
export MURMELOCTL_PATH=$root/build/tools/murmeloctl/murmeloctl
export MURMELO_LOCAL_SERVICE_PATH=$root/build/tools/local-service/murmelo-local-service
export PYTHONDONTWRITEBYTECODE=1
exec "$root/scripts/test-env.sh" /usr/bin/python3 "$root/scripts/screenshots.py" "$out"
