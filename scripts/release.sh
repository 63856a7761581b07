#!/usr/bin/env bash
# Makes a release of the per-user archive: builds it, signs it with minisign and writes the update
# manifest beside it.
#   scripts/release.sh SECRET_KEY OUT_DIR [BASE_URL]
# SECRET_KEY is a minisign secret key file (minisign asks for its password unless it has none). The
# build trusts that key's public half, so the archive's own updates must be signed with it too.
# OUT_DIR receives murmelo-VERSION-linux-x86_64.tar.gz, its .minisig and latest.json. The manifest's
# address of the archive is BASE_URL followed by the archive's name; without BASE_URL it is the
# name alone, which `murmelo-local-service --release-dir OUT_DIR` serves as its own address.
# MURMELO_RELEASE_BUILD_DIR builds elsewhere than build-release/ (its cache may set
# MURMELO_VERSION_OVERRIDE), CMAKE_BUILD_TYPE with another build type than Release.
set -euo pipefail

if (($# < 2 || $# > 3)); then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
secret_key=$1
out_dir=$2
base_url=${3-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MURMELO_RELEASE_BUILD_DIR:-$root/build-release}
platform=linux-x86_64

mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The public key the program will trust: the one that belongs to the secret key.
minisign -R -s "$secret_key" -p "$work/key.pub" >/dev/null
public_key=$(base64 -w0 "$work/key.pub")

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" \
  -DMURMELO_BUILD_TESTS=OFF -DMURMELO_BUILD_BENCH=OFF -DMURMELO_AUTOMATION=OFF \
  -DMURMELO_UPDATE_PUBLIC_KEY="$public_key" \
  >/dev/null
# The version the build carries, which an override in its cache may set.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
name=murmelo-$version-$platform.tar.gz
cmake --build "$build" -j "${MURMELO_JOBS:-2}" --target murmelo murmeloctl murmelo_icons
(cd "$work" && cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
cp "$work/package/$name" "$out_dir/$name"

# The trusted comment is what the program installs by: latest.json is not signed, so the program
# takes a release only when this comment names the manifest's version, newer than its own, for its
# platform (src/update/signed_release.h reads it). Keep its form "murmelo VERSION PLATFORM".
minisign -S -s "$secret_key" -m "$out_dir/$name" -x "$out_dir/$name.minisig" \
  -t "murmelo $version $platform"
minisign -V -q -p "$work/key.pub" -m "$out_dir/$name" -x "$out_dir/$name.minisig"

signature=$(base64 -w0 "$out_dir/$name.minisig")
cat > "$out_dir/latest.json" <<JSON
{
  "version": "$version",
  "notes": "Murmelo $version",
  "pub_date": "$(date -u +%Y-%m-%dT%H:%M:%SZ)",
  "platforms": {
    "$platform": {
      "url": "$base_url$name",
      "signature": "$signature"
    }
  }
}
JSON
echo "$out_dir/$name"
echo "$out_dir/latest.json"
