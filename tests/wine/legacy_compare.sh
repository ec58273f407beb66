#!/usr/bin/env bash
# qolu-cli.exe legacy/detect under Wine must give exactly the bytes of the Linux build, both
# directions, on real text. Usage: legacy_compare.sh LINUX_CLI WINDOWS_CLI WORDLISTS_DIR WORK_DIR
set -euo pipefail
linux=$1 exe=$2 lists=$3 work=$4
[ -f "$exe" ] || { echo "missing $exe: build the windows preset first"; exit 1; }
source "$(dirname "$0")/wine_env.sh" "$work"
out="$work/legacy"
rm -rf "$out"; mkdir -p "$out"
pass=0 fail=0
same() {  # same NAME ARGS... < input: compares stdout and status of both builds
  local name=$1; shift
  local rl=0 rw=0
  "$linux" "$@" <"$out/in" >"$out/$name.linux" 2>/dev/null || rl=$?
  qolu_wine "$exe" "$@" <"$out/in" >"$out/$name.wine" 2>/dev/null || rw=$?
  if [ "$rl" = "$rw" ] && cmp -s "$out/$name.linux" "$out/$name.wine"; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1)); echo "FAIL $name: status $rl vs $rw"; cmp "$out/$name.linux" "$out/$name.wine" | head -n 1 || true
  fi
}
for pair in kn:kn hi:dev mr:dev; do
  lang=${pair%%:*} script=${pair#*:}
  [ -s "$lists/$lang.txt" ] || { echo "missing $lists/$lang.txt: run scripts/wordlists.sh"; exit 1; }
  # Every 7th word, ten to a line: real text with spaces and line breaks.
  awk 'NR % 7 == 0' "$lists/$lang.txt" | paste -d ' ' - - - - - - - - - - >"$out/in"
  same "$lang-to-legacy" legacy --script "$script" --to legacy
  same "$lang-detect-unicode" detect --script "$script"
  cp "$out/$lang-to-legacy.linux" "$out/in"
  same "$lang-to-unicode" legacy --script "$script" --to unicode
  same "$lang-detect-legacy" detect --script "$script"
done
printf 'ab\xffcd' >"$out/in"
same bad-utf8 legacy --script kn --to legacy
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
