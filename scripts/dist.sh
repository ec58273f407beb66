#!/usr/bin/env bash
# Builds the Windows release into dist/: the portable zip and the per-user installer.
#   scripts/dist.sh [--build DIR] [--out DIR] [-j N] [--no-zip]
#     --build DIR  the windows preset's build folder (default build/windows), built here first
#     --out DIR    where the release files go (default dist)
#     -j N         parallel build jobs (default: the build tool's own)
#     --no-zip     only the installer (the Wine test needs no more)
# Environment: QOLU_NSIS_COMPRESSOR=zlib or =none builds a larger installer much faster than
# the release's solid lzma (./test uses none; the installer behaves the same).
# Writes OUT/qolu-VERSION-portable.zip and OUT/qolu-VERSION-setup.exe and prints their sizes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build=build/windows
out=dist
jobs=()
zip=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    -j) jobs=(-j "${2:?-j needs a number}"); shift 2 ;;
    --no-zip) zip=0; shift ;;
    *) echo "dist.sh: unknown argument $1 (see the head of scripts/dist.sh)" >&2; exit 2 ;;
  esac
done
compressor=${QOLU_NSIS_COMPRESSOR:-lzma}

scripts/setup.sh >&2
version=$(sed -n 's/.*kVersion = "\([0-9]*\.[0-9]*\.[0-9]*\)".*/\1/p' server/api.h)
[ -n "$version" ] || { echo "dist.sh: no kVersion in server/api.h" >&2; exit 1; }

now() { date +%s.%N; }
secs() { python3 -c "print('%.1f' % ($2 - $1))"; }
mib() { python3 -c "print('%.1f MiB' % ($1 / 1048576))"; }

t0=$(now)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset windows -B "$build" >/dev/null
fi
cmake --build "$build" --target qolu ${jobs[@]+"${jobs[@]}"} >&2
t_build=$(secs "$t0" "$(now)")

exe="$build/qolu.exe"
python3 tools/release/peversion.py "$exe" --expect "$version" >/dev/null
[ -f "$build/fonts/sources.json" ] || { echo "dist.sh: $build/fonts holds no collection" >&2; exit 1; }
icon="$build/generated/icons/qolu.ico"

# What both release files hold, in a folder named as the zip shows it.
mkdir -p "$out"
out="$(cd "$out" && pwd)"
stage="$out/.stage"
rm -rf "$stage"
app="$stage/QOLU"
mkdir -p "$app"
# Hard links where the file system allows them: the fonts folder is large.
cp -l "$exe" "$app/qolu.exe" 2>/dev/null || cp "$exe" "$app/qolu.exe"
cp -al "$build/fonts" "$app/fonts" 2>/dev/null || cp -a "$build/fonts" "$app/fonts"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' tools/release/README.txt >"$app/README.txt"
cached() { sed -n "s/^$1:PATH=//p" "$build/CMakeCache.txt"; }
python3 tools/release/notices.py --root "$root" --npm "$(cached QOLU_PAGE_LIBS_DIR)" \
  --httplib "$(cached QOLU_HTTPLIB_DIR)" --doclibs "$(cached QOLU_DOCLIBS_DIR)" --version "$version" "$app/THIRD-PARTY-NOTICES.txt" >&2
fonts=$(find "$app/fonts" -maxdepth 1 -type f \( -iname '*.tt[fc]' -o -iname '*.otf' \) | wc -l)
fonts_size=$(du -sb "$app/fonts" | cut -f1)

zipfile="$out/qolu-$version-portable.zip"
t_zip=-
if [ "$zip" = 1 ]; then
  t0=$(now)
  rm -f "$zipfile"
  (cd "$stage" && zip -q -r -9 -X "$zipfile" QOLU)
  t_zip=$(secs "$t0" "$(now)")
fi

setup="$out/qolu-$version-setup.exe"
t0=$(now)
rm -f "$setup"
makensis -V2 -NOCD "-DVERSION=$version" "-DSTAGE=$app" "-DICON=$icon" "-DOUTFILE=$setup" \
  "-DCOMPRESSOR=$compressor" tools/release/qolu.nsi >&2
t_nsis=$(secs "$t0" "$(now)")
rm -rf "$stage"

printf 'dist: QOLU %s\n' "$version"
printf '  %-34s %s\n' "qolu.exe" "$(mib "$(stat -c %s "$exe")")"
printf '  %-34s %s in %s fonts\n' "fonts folder" "$(mib "$fonts_size")" "$fonts"
if [ "$zip" = 1 ]; then
  printf '  %-34s %s (zip -9, %s s)\n' "$(basename "$zipfile")" "$(mib "$(stat -c %s "$zipfile")")" "$t_zip"
fi
printf '  %-34s %s (%s, makensis %s s)\n' "$(basename "$setup")" "$(mib "$(stat -c %s "$setup")")" \
  "$compressor" "$t_nsis"
printf '  build step %s s; release files in %s\n' "$t_build" "$out"
