#!/usr/bin/env bash
# qolu-cli.exe under Wine must give exactly the bytes the Linux qolu-cli gives, for every word list
# and its engine. Usage: translit_compare.sh LINUX_CLI WINDOWS_CLI WORDS_DIR WORK_DIR
set -euo pipefail
linux=$1 exe=$2 words=$3 work=$4
[ -f "$exe" ] || { echo "missing $exe: build the windows preset first"; exit 1; }
source "$(dirname "$0")/wine_env.sh" "$work"
out="$work/translit"
rm -rf "$out"; mkdir -p "$out"
pass=0 fail=0
for f in "$words"/*.txt; do
  stem=$(basename "$f" .txt)
  lang=${stem%%-*}
  engine=classic; [ "$stem" != "$lang" ] && engine=${stem#*-}
  "$linux" translit --lang "$lang" --engine "$engine" <"$f" >"$out/$stem.linux"
  qolu_wine "$exe" translit --lang "$lang" --engine "$engine" <"$f" >"$out/$stem.wine"
  if cmp -s "$out/$stem.linux" "$out/$stem.wine" && [ -s "$out/$stem.linux" ]; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1))
    echo "FAIL $stem: outputs differ ($(wc -l <"$out/$stem.linux") vs $(wc -l <"$out/$stem.wine") lines)"
    cmp "$out/$stem.linux" "$out/$stem.wine" | head -n 1 || true
  fi
done
# Mobile suggestions come from the dictionaries built into each program: same data, same ranking.
for lang in kn hi ta; do
  [ -f "$words/$lang-phonetic.txt" ] || continue
  "$linux" suggest --lang "$lang" <"$words/$lang-phonetic.txt" >"$out/suggest-$lang.linux"
  qolu_wine "$exe" suggest --lang "$lang" <"$words/$lang-phonetic.txt" >"$out/suggest-$lang.wine"
  if cmp -s "$out/suggest-$lang.linux" "$out/suggest-$lang.wine" && [ -s "$out/suggest-$lang.linux" ]; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1)); echo "FAIL suggest $lang: outputs differ"
  fi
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
total=$(cat "$words"/*.txt | wc -l)
echo "wine translit: $total words compared"
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
