#!/usr/bin/env bash
# The font installer under Wine: fonts_wine_test.exe runs beside a copy of the delivered "fonts"
# folder and installs it into the prefix's per-user font folder and registry. Wine is shown no
# fonts of this machine (the build took the collection from them), so every family the test
# finds comes from the files it installed.
# Usage: fonts_wine.sh WINDOWS_BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
exe=$build/tests/win/fonts_wine_test.exe
[ -f "$exe" ] || { echo "missing $exe: build the windows preset first"; exit 1; }
[ -f "$build/fonts/sources.json" ] || { echo "missing $build/fonts: build the windows preset first"; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><cachedir>$work/fontconfig-cache</cachedir></fontconfig>
CONF
export FONTCONFIG_FILE=$work/fonts.conf
source "$(dirname "$0")/../wine/wine_env.sh" "$work"
app=$work/app
rm -rf "$app"
mkdir -p "$app"
cp "$exe" "$app/"
# Links, not copies: the test only renames inside its own folder.
cp -rl "$build/fonts" "$app/fonts" 2>/dev/null || { rm -rf "$app/fonts"; cp -r "$build/fonts" "$app/fonts"; }
qolu_wine "$app/fonts_wine_test.exe" --forget
start=$(date +%s.%N)
set +e
out=$(qolu_wine "$app/fonts_wine_test.exe" | tr -d '\r')
rc=$?
set -e
printf '%s\n' "$out"
printf 'collection: %s fonts, %s; the test took %s s under Wine\n' \
  "$(ls "$build/fonts" | grep -c '\.ttf$')" "$(du -sh --apparent-size "$build/fonts" | cut -f1)" \
  "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')"
# A program that dies early prints no summary: that is a failure too, whatever its status.
summary=$(printf '%s\n' "$out" | tail -n 1)
[[ "$summary" =~ ^[1-9][0-9]*\ passed,\ 0\ failed$ ]] && [ "$rc" -eq 0 ]
