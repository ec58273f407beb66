#!/usr/bin/env bash
# Every word list holds "keys<TAB>text" lines. The Linux qolu-cli and qolu-cli.exe under Wine must
# each give exactly the text column for the keys column, with the list's language and engine, and
# the same bytes as each other elsewhere (suggestions, the error path).
# Usage: translit_compare.sh LINUX_CLI WINDOWS_CLI WORDS_DIR WORK_DIR
set -euo pipefail
linux=$1 exe=$2 words=$3 work=$4
[ -f "$exe" ] || { echo "missing $exe: build the windows preset first"; exit 1; }
source "$(dirname "$0")/wine_env.sh" "$work"
out="$work/translit"
rm -rf "$out"; mkdir -p "$out"
pass=0 fail=0 total=0

# check_against NAME EXPECTED ACTUAL: passes when the two are the same bytes; otherwise names the
# first line that differs and how many do.
check_against() {
  local name=$1 want=$2 got=$3
  if cmp -s "$want" "$got" && [ -s "$want" ]; then
    pass=$((pass + 1))
    return
  fi
  fail=$((fail + 1))
  awk -v name="$name" '
    NR == FNR { w[FNR] = $0; nw = FNR; next }
    { g[FNR] = $0; ng = FNR }
    END {
      n = nw > ng ? nw : ng; bad = 0; first = 0
      for (i = 1; i <= n; i++) if (!(i in w) || !(i in g) || w[i] != g[i]) { bad++; if (!first) first = i }
      if (nw != ng) printf "FAIL %s: %d lines expected, %d written\n", name, nw, ng
      if (bad) printf "FAIL %s: line %d differs (%d lines differ)\n", name, first, bad
      if (!bad && nw == ng) printf "FAIL %s: outputs differ in bytes or are empty\n", name
    }' "$want" "$got"
}

for f in "$words"/*.txt; do
  stem=$(basename "$f" .txt)
  lang=${stem%%-*}
  engine=classic; [ "$stem" != "$lang" ] && engine=${stem#*-}
  cut -f1 "$f" >"$out/$stem.keys"
  cut -f2 "$f" >"$out/$stem.expected"
  if [ "$(cut -f1,2 "$f")" != "$(cat "$f")" ] || grep -qv $'\t' "$f"; then
    fail=$((fail + 1)); echo "FAIL $stem.txt: a line is not keys<TAB>text"; continue
  fi
  total=$((total + $(wc -l <"$f")))
  "$linux" translit --lang "$lang" --engine "$engine" <"$out/$stem.keys" >"$out/$stem.linux"
  qolu_wine "$exe" translit --lang "$lang" --engine "$engine" <"$out/$stem.keys" >"$out/$stem.wine"
  check_against "$stem.txt (linux)" "$out/$stem.expected" "$out/$stem.linux"
  check_against "$stem.txt (wine)" "$out/$stem.expected" "$out/$stem.wine"
done
# Mobile suggestions come from the dictionaries built into each program: same data, same ranking
# (without the learnt words of either data folder).
for lang in kn hi ta; do
  [ -f "$words/$lang-phonetic.txt" ] || continue
  keys="$out/$lang-phonetic.keys"
  "$linux" suggest --lang "$lang" --no-learnt <"$keys" >"$out/suggest-$lang.linux"
  qolu_wine "$exe" suggest --lang "$lang" --no-learnt <"$keys" >"$out/suggest-$lang.wine"
  check_against "suggest $lang (wine against linux)" "$out/suggest-$lang.linux" "$out/suggest-$lang.wine"
done
# The error path too: same message, same status, same partial output.
printf 'ka\n\xff\nkha\n' >"$out/bad.txt"
set +e
"$linux" translit --lang kn <"$out/bad.txt" >"$out/bad.linux" 2>"$out/bad.linux.err"; rl=$?
qolu_wine "$exe" translit --lang kn <"$out/bad.txt" >"$out/bad.wine" 2>"$out/bad.wine.err"; rw=$?
set -e
if [ "$rl" = 2 ] && [ "$rw" = 2 ] && cmp -s "$out/bad.linux" "$out/bad.wine" && \
   cmp -s <(tr -d '\r' <"$out/bad.linux.err") <(tr -d '\r' <"$out/bad.wine.err"); then
  pass=$((pass + 1))
else
  fail=$((fail + 1)); echo "FAIL invalid UTF-8: status $rl vs $rw"
fi
echo "wine translit: $total words checked against their expected text on both builds"
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
