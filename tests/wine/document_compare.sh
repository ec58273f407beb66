#!/usr/bin/env bash
# qolu-cli.exe convert under Wine must write byte for byte the documents the Linux build writes,
# both directions, .docx and .odt, and print the same report; a name in Kannada script opens and
# gets its " (Unicode)" name; a refused file gets the same status and message.
# The documents come from tests/doc/make_docs.py (python-docx, and LibreOffice when installed).
# Usage: document_compare.sh LINUX_CLI WINDOWS_CLI WORK_DIR
set -euo pipefail
linux=$(realpath "$1") exe=$2 work=$3
[ -f "$exe" ] || { echo "missing $exe: build the windows preset first"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh" "$work"
# Wine reads the arguments and writes the file names as UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
out="$work/documents"
rm -rf "$out"; mkdir -p "$out/docs" "$out/linux" "$out/wine"
office=(); command -v soffice >/dev/null || office=(--no-office)
/usr/bin/python3 "$here/../doc/make_docs.py" "$out/docs" --cli "$linux" "${office[@]}" >"$out/make.log" 2>&1 ||
  { cat "$out/make.log"; exit 1; }
fonts=(--font "Test Kannada Legacy=kn" --font "Test Devanagari Legacy=dev")
pass=0 fail=0
# Windows names for the files: Wine's Z: drive is the root of this file system.
win() { printf 'Z:%s' "$1"; }

# same LABEL IN OUTNAME ARGS...: both builds convert IN into their own folder under OUTNAME.
same() {
  local label=$1 in=$2 name=$3; shift 3
  local rl=0 rw=0 side
  for side in linux wine; do  # an output already there must stay as it was
    rm -f "$out/$side/$name.before"
    [ ! -e "$out/$side/$name" ] || cp "$out/$side/$name" "$out/$side/$name.before"
  done
  "$linux" convert "$@" "$in" "$out/linux/$name" >"$out/linux/$name.report" 2>"$out/linux/$name.err" || rl=$?
  qolu_wine "$exe" convert "$@" "$(win "$in")" "$(win "$out/wine/$name")" >"$out/wine/$name.report" \
    2>"$out/wine/$name.err" || rw=$?
  # The report's last line names the output, which differs by the system's way of writing paths.
  local ok=1
  [ "$rl" = "$rw" ] || ok=0
  # Windows' standard error is a text stream: its line ends are CR LF.
  cmp -s "$out/linux/$name.err" <(tr -d '\r' <"$out/wine/$name.err") || ok=0
  cmp -s <(grep -v '^Written: ' "$out/linux/$name.report") <(grep -v '^Written: ' "$out/wine/$name.report") || ok=0
  if [ "$rl" = 0 ]; then
    [ -s "$out/linux/$name" ] && cmp -s "$out/linux/$name" "$out/wine/$name" || ok=0
  else
    for side in linux wine; do
      if [ -e "$out/$side/$name.before" ]; then
        cmp -s "$out/$side/$name.before" "$out/$side/$name" || ok=0
      else
        [ ! -e "$out/$side/$name" ] || ok=0
      fi
    done
  fi
  if [ $ok = 1 ]; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1)); echo "FAIL $label: status $rl vs $rw"
    cmp "$out/linux/$name" "$out/wine/$name" 2>&1 | head -n 1 || true
    diff "$out/linux/$name.err" "$out/wine/$name.err" | head -n 4 || true
  fi
}

docs=0
for doc in "$out"/docs/*.docx "$out"/docs/*.odt; do
  [ -e "$doc" ] || continue
  docs=$((docs + 1))
  base=$(basename "$doc")
  same "$base to unicode" "$doc" "u-$base" --to unicode "${fonts[@]}"
  for scr in kn dev; do
    same "$base to legacy $scr" "$doc" "l$scr-$base" --to legacy --script "$scr" "${fonts[@]}"
  done
done
[ $docs -ge 2 ] || { echo "FAIL: make_docs.py wrote $docs documents"; fail=$((fail + 1)); }
# Not a comparison of copies: runs were converted, both ways.
for way in u l; do
  converted=$(cat "$out"/wine/"$way"*.report | grep -c '^Converted [1-9]' || true)
  [ "$converted" -ge 2 ] || { echo "FAIL: only $converted documents had runs converted ($way)"; fail=$((fail + 1)); }
done

# A name in Kannada script, converted with the default output name in both.
mkdir -p "$out/named-linux" "$out/named-wine"
src=$(ls "$out"/docs/*.docx | head -n 1)
cp "$src" "$out/named-linux/ದಾಖಲೆ ೧.docx"
cp "$src" "$out/named-wine/ದಾಖಲೆ ೧.docx"
rl=0 rw=0
"$linux" convert --to unicode "${fonts[@]}" "$out/named-linux/ದಾಖಲೆ ೧.docx" >/dev/null 2>&1 || rl=$?
qolu_wine "$exe" convert --to unicode "${fonts[@]}" "$(win "$out/named-wine/ದಾಖಲೆ ೧.docx")" >"$out/named.report" 2>&1 || rw=$?
if [ "$rl$rw" = 00 ] && cmp -s "$out/named-linux/ದಾಖಲೆ ೧ (Unicode).docx" "$out/named-wine/ದಾಖಲೆ ೧ (Unicode).docx" &&
   [ "$(ls "$out/named-wine" | wc -l)" = 2 ] && grep -q "ದಾಖಲೆ ೧ (Unicode).docx" "$out/named.report"; then
  pass=$((pass + 1))
else
  fail=$((fail + 1)); echo "FAIL a Kannada file name: status $rl vs $rw"; ls "$out/named-wine"; cat "$out/named.report"
fi

# Refused files: the same status and message, nothing written.
printf 'not a document\n' >"$out/docs/notes.docx"
head -c 2000 "$src" >"$out/docs/cut.docx"
same "not a document" "$out/docs/notes.docx" "notes.docx" --to unicode
same "cut short" "$out/docs/cut.docx" "cut.docx" --to unicode
same "output exists" "$src" "u-$(basename "$src")" --to unicode "${fonts[@]}"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
