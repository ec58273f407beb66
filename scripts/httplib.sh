#!/usr/bin/env bash
# Fetches cpp-httplib's full single header (both builds need it; the -dev package carries only
# the split, Linux-only form) from Debian's source package into build/thirdparty/httplib/.
# It leaves the system's apt configuration alone: a private sources list and private package
# lists under the same folder. Does nothing when the header is already there.
# Usage: scripts/httplib.sh [output folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/thirdparty/httplib}"
if [ -s "$out/httplib.h" ] && [ -s "$out/LICENSE" ]; then
  exit 0
fi
work="$out/apt"
mkdir -p "$work/lists/partial" "$work/src"
# Source entries for the main suite only: the first stanza of Debian's sources, its first suite.
awk 'BEGIN{RS=""; ORS="\n"} NR==1{print; exit}' /etc/apt/sources.list.d/debian.sources |
  sed -e 's/^Types: deb$/Types: deb-src/' -e 's/^Suites: \([^ ]*\).*/Suites: \1/' >"$work/src.sources"
opts=(-o "Dir::Etc::SourceList=$work/src.sources" -o Dir::Etc::SourceParts=/nonexistent
      -o "Dir::State::Lists=$work/lists" -o Debug::NoLocking=1)
echo "httplib: fetching Debian's cpp-httplib source package" >&2
apt-get "${opts[@]}" -qq update
(cd "$work/src" && apt-get "${opts[@]}" -qq source --download-only cpp-httplib >/dev/null)
orig="$(ls "$work"/src/cpp-httplib_*.orig.tar.* | head -n1)"
tmp="$work/x"
rm -rf "$tmp" && mkdir -p "$tmp"
tar -xf "$orig" -C "$tmp"
header="$(find "$tmp" -maxdepth 2 -name httplib.h | head -n1)"
license="$(find "$tmp" -maxdepth 2 -name LICENSE | head -n1)"
if [ -z "$header" ] || [ -z "$license" ]; then
  echo "httplib: $orig holds no httplib.h or LICENSE" >&2
  exit 1
fi
# Debian's own patches (security fixes) belong to the header we ship.
deb="$(ls "$work"/src/cpp-httplib_*.debian.tar.* | head -n1)"
tar -xf "$deb" -C "$tmp"
if [ -f "$tmp/debian/patches/series" ]; then
  while read -r p _; do
    [ -n "$p" ] && [ "${p#\#}" = "$p" ] || continue
    patch -s -d "$(dirname "$header")" -p1 <"$tmp/debian/patches/$p"
  done <"$tmp/debian/patches/series"
fi
cp "$license" "$out/LICENSE.tmp" && mv "$out/LICENSE.tmp" "$out/LICENSE"
cp "$header" "$out/httplib.h.tmp" && mv "$out/httplib.h.tmp" "$out/httplib.h"
rm -rf "$tmp"
