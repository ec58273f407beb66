#!/usr/bin/env bash
# Fetches Firefox's and Thunderbird's Punjabi language packs from Debian (firefox-esr-l10n-pa-in,
# thunderbird-l10n-pa-in; MPL-2.0, about 500 KB each) into build/thirdparty/langpacks/, for the
# word counts of tools/word_freq.py: their translated interface is running Punjabi text. Only the
# packages' .xpi files are unpacked; the programs they belong to are not installed. Like
# doclibs.sh it leaves the system's apt state alone: the package lists it reads are its own, under
# the same folder. Does nothing when both packs are already there.
# Usage: scripts/langpacks.sh [output folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/thirdparty/langpacks}"
pkgs=(firefox-esr-l10n-pa-in thunderbird-l10n-pa-in)
have=1
for p in "${pkgs[@]}"; do [ -s "$out/$p.xpi" ] || have=0; done
[ "$have" = 1 ] && exit 0
work="$out/apt"
mkdir -p "$work/lists/partial" "$work/debs"
opts=(-o "Dir::State::Lists=$work/lists" -o Debug::NoLocking=1)
echo "langpacks: fetching Debian's Punjabi language packs of Firefox and Thunderbird" >&2
apt-get "${opts[@]}" -qq update
rm -f "$work"/debs/*.deb
(cd "$work/debs" && apt-get "${opts[@]}" -qq download "${pkgs[@]}" >/dev/null 2>&1)
for p in "${pkgs[@]}"; do
  deb="$(ls "$work"/debs/"$p"_*.deb | head -n1)"
  rm -rf "$work/x" && mkdir -p "$work/x"
  dpkg-deb -x "$deb" "$work/x"
  xpi="$(find "$work/x" -name '*.xpi' | head -n1)"
  [ -n "$xpi" ] || { echo "langpacks: no language pack in $deb" >&2; exit 1; }
  cp "$xpi" "$out/$p.xpi.tmp" && mv "$out/$p.xpi.tmp" "$out/$p.xpi"
done
rm -rf "$work/x"
