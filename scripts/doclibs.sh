#!/usr/bin/env bash
# Fetches the sources of the document converter's libraries from Debian's source packages, with
# Debian's own patches applied, into build/thirdparty/doclibs/ (both builds compile them, the
# Windows one statically):
#   pugixml/  pugixml 1.13 (XML parts; MIT): src/pugixml.{hpp,cpp}, pugiconfig.hpp, LICENSE.md
#   minizip/  minizip 1.1 from zlib's contrib (zip containers; zlib licence): ioapi, zip, unzip
# Like httplib.sh it leaves the system's apt configuration alone: a private sources list and
# private package lists under the same folder. Does nothing when both are already there.
# Usage: scripts/doclibs.sh [output folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/thirdparty/doclibs}"
if [ -s "$out/pugixml/pugixml.cpp" ] && [ -s "$out/minizip/zip.c" ] && [ -s "$out/minizip/LICENSE" ]; then
  exit 0
fi
work="$out/apt"
mkdir -p "$work/lists/partial" "$work/src"
awk 'BEGIN{RS=""; ORS="\n"} NR==1{print; exit}' /etc/apt/sources.list.d/debian.sources |
  sed -e 's/^Types: deb$/Types: deb-src/' -e 's/^Suites: \([^ ]*\).*/Suites: \1/' >"$work/src.sources"
opts=(-o "Dir::Etc::SourceList=$work/src.sources" -o Dir::Etc::SourceParts=/nonexistent
      -o "Dir::State::Lists=$work/lists" -o Debug::NoLocking=1)
echo "doclibs: fetching Debian's pugixml and minizip source packages" >&2
apt-get "${opts[@]}" -qq update
(cd "$work/src" && apt-get "${opts[@]}" -qq source --download-only pugixml minizip >/dev/null 2>&1)

# Unpacks PACKAGE's original sources and Debian's patches into a fresh folder, applies the
# patches of its series, and prints the folder of the sources.
unpack() {
  local pkg="$1" tmp="$work/x-$1" orig deb top
  rm -rf "$tmp" && mkdir -p "$tmp/orig"
  orig="$(ls "$work"/src/"$pkg"_*.orig.tar.* | head -n1)"
  deb="$(ls "$work"/src/"$pkg"_*.debian.tar.* | head -n1)"
  tar -xf "$orig" -C "$tmp/orig"
  top="$(find "$tmp/orig" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  tar -xf "$deb" -C "$top"
  if [ -f "$top/debian/patches/series" ]; then
    while read -r p _; do
      [ -n "$p" ] && [ "${p#\#}" = "$p" ] || continue
      patch -s -d "$top" -p1 <"$top/debian/patches/$p" >&2
    done <"$top/debian/patches/series"
  fi
  echo "$top"
}

src="$(unpack pugixml)"
mkdir -p "$out/pugixml.tmp"
cp "$src"/src/pugixml.hpp "$src"/src/pugixml.cpp "$src"/src/pugiconfig.hpp "$src"/LICENSE.md "$out/pugixml.tmp/"
rm -rf "$out/pugixml" && mv "$out/pugixml.tmp" "$out/pugixml"

src="$(unpack minizip)"
mkdir -p "$out/minizip.tmp"
for f in ioapi.c ioapi.h zip.c zip.h unzip.c unzip.h crypt.h iowin32.c iowin32.h; do
  cp "$src/$f" "$out/minizip.tmp/"
done
cp "$src/debian/copyright" "$out/minizip.tmp/LICENSE"
rm -rf "$out/minizip" && mv "$out/minizip.tmp" "$out/minizip"
rm -rf "$work"/x-*
