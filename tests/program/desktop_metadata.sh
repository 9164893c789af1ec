#!/usr/bin/env bash
# The desktop entry and the AppStream metadata in the source tree are valid,
# and the metadata's and the Debian changelog's newest release is the
# program's version.
# Usage: desktop_metadata.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1
version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
desktop-file-validate "$source/data/com.veldrane.ostrel.desktop" || fail "desktop entry"
metainfo=$source/data/com.veldrane.ostrel.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "metainfo"
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "metainfo's newest release is $newest, the program is $version"
changelog=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)
[ "$changelog" = "$version" ] || fail "the Debian changelog's newest version is $changelog, the program is $version"
[ "$failures" -eq 0 ] && echo "desktop metadata: ok"
exit "$failures"
