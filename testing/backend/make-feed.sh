#!/usr/bin/env bash
# Makes an update feed for the local backend's --updates directory: BUNDLE (a directory named
# Zarvo.app) packed as a gzip tar, signed with the minisign key in KEY_DIR (key.sec, no password)
# under a trusted comment that names VERSION, and the manifest "zarvo/latest.json" offering it for
# linux-x86_64 from ORIGIN/desktop-updates/zarvo/ on the channel given (default "stable").
# Usage: make-feed.sh --bundle BUNDLE --version VERSION --key-dir KEY_DIR --origin ORIGIN
#                     --out DIR [--channel stable|beta]
set -euo pipefail

channel=stable
while (($#)); do
  case "$1" in
    --bundle) bundle=$2; shift ;;
    --version) version=$2; shift ;;
    --key-dir) key_dir=$2; shift ;;
    --origin) origin=$2; shift ;;
    --out) out=$2; shift ;;
    --channel) channel=$2; shift ;;
    *) echo "make-feed.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
: "${bundle:?--bundle is required}" "${version:?--version is required}"
: "${key_dir:?--key-dir is required}" "${origin:?--origin is required}" "${out:?--out is required}"
[[ "$(basename "$bundle")" == Zarvo.app && -x "$bundle/Contents/MacOS/zarvo" ]] ||
  { echo "make-feed.sh: $bundle is not a Zarvo.app bundle" >&2; exit 2; }

feed="$out/zarvo"
name="zarvo-$version-linux-x86_64.tar.gz"
mkdir -p "$feed"
archive="$feed/$name"
tar --create --directory "$(dirname "$bundle")" Zarvo.app | gzip -1 >"$archive.part"
mv "$archive.part" "$archive"
minisign -S -q -s "$key_dir/key.sec" -m "$archive" -x "$archive.minisig" \
  -t "$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$name" "$version")"
# The signature must be of the prehashed kind, which the application requires.
minisign -V -H -q -p "$key_dir/key.pub" -m "$archive" -x "$archive.minisig"

signature=$(base64 -w0 "$archive.minisig")
rm "$archive.minisig"
cat >"$feed/latest.json.part" <<JSON
{"version":"$version","notes":"Версия $version для проверки обновлений.\nСобрана для локального сервера.","pub_date":"$(date -u +%Y-%m-%dT%H:%M:%SZ)","channel":"$channel","platforms":{"linux-x86_64":{"url":"$origin/desktop-updates/zarvo/$name","signature":"$signature"}}}
JSON
mv "$feed/latest.json.part" "$feed/latest.json"
