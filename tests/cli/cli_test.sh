#!/usr/bin/env bash
# qolu-cli as a user runs it: usage, errors and their exit status, streaming of lines.
# Usage: cli_test.sh PATH_TO_QOLU_CLI
set -uo pipefail
cli=$1
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# A data folder of the test's own: suggest reads the learnt words there, never the user's.
export XDG_DATA_HOME=$work/data
learnt="$work/data/QOLU by VantSila/learnt-words.tsv"
pass=0 fail=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then pass=$((pass + 1)); else fail=$((fail + 1)); echo "FAIL: $name"; fi
}
run() {  # run STDIN ARGS... -> $work/out, $work/err, $rc
  printf '%b' "$1" >"$work/in"; shift
  "$cli" "$@" <"$work/in" >"$work/out" 2>"$work/err"; rc=$?
}
out_is() { [ "$(cat "$work/out")" = "$1" ]; }
err_has() { grep -q -- "$1" "$work/err"; }

run '' --help
check "top-level help lists translit" eval '[ $rc = 0 ] && grep -q translit "$work/out"'
run '' translit --help
check "translit help" eval '[ $rc = 0 ] && grep -q -- "--lang CODE" "$work/out"'
run ''
check "no command is a usage error" eval '[ $rc = 2 ] && err_has usage'
run '' frobnicate
check "unknown command" eval '[ $rc = 2 ] && err_has "unknown command"'

run 'knfnwa\nkannaDa\n\n2024\n' translit --lang kn
check "classic is the default engine, one line per line, empty lines kept" \
  eval '[ $rc = 0 ] && [ "$(cat "$work/out")" = "$(printf "ಕನ್ನಡ\nಕನನಧ\n\n೨೦೨೪")" ]'
run 'knfnwa' translit --lang=kn
check "a last line without LF is still a line; --opt=value works" eval '[ $rc = 0 ] && out_is "ಕನ್ನಡ"'
run 'knfnwa\r\n' translit --lang kn
check "CRLF input gives LF output" eval '[ $rc = 0 ] && [ "$(od -An -tx1 "$work/out" | tr -d " \n")" = "e0b295e0b2a8e0b38de0b2a8e0b2a10a" ]'
run 'kX\n' translit --lang hi --engine kgp
check "kgp is classic" eval '[ $rc = 0 ] && out_is "क़"'
run 'privet\n' translit --lang ru --engine keypad
check "keypad is accepted as mobile" eval '[ $rc = 0 ]'

run 'ka\n' translit --lang xx
check "unknown language: status 2, lists the codes, no output" \
  eval '[ $rc = 2 ] && err_has "unknown language" && err_has "kn hi mr ta" && [ ! -s "$work/out" ]'
run 'ka\n' translit
check "missing --lang" eval '[ $rc = 2 ] && err_has "--lang" && [ ! -s "$work/out" ]'
run 'ka\n' translit --lang
check "--lang without a value" eval '[ $rc = 2 ] && err_has "needs a value"'
run 'ka\n' translit --lang kn --engine Phonetic
check "unknown engine (case matters)" eval '[ $rc = 2 ] && err_has "unknown engine" && [ ! -s "$work/out" ]'
run 'ka\n' translit --lang kn --bogus
check "unknown argument" eval '[ $rc = 2 ] && err_has "unknown argument"'

run 'ka\nk\xc3\x28a\nkI\n' translit --lang kn
check "invalid UTF-8: line number, earlier lines answered, nothing after" \
  eval '[ $rc = 2 ] && err_has "line 2" && out_is "ಕ"'
run '\xed\xa0\x80\n' translit --lang kn
check "an encoded surrogate is not UTF-8" eval '[ $rc = 2 ] && err_has "line 1" && [ ! -s "$work/out" ]'
run 'k\x00a\nkI\n' translit --lang kn
check "a NUL inside a line does not end the line" \
  eval '[ $rc = 0 ] && [ "$(wc -l <"$work/out")" = 2 ] && [ "$(sed -n 2p "$work/out")" = "ಕೀ" ]'

# Many lines stream through in order.
seq 1 20000 | sed 's/^/k/' >"$work/many"
"$cli" translit --lang kn <"$work/many" >"$work/out" 2>/dev/null
check "20000 lines in, 20000 lines out, in order" \
  eval '[ "$(wc -l <"$work/out")" = 20000 ] && [ "$(sed -n 20000p "$work/out")" = "ಕ೨೦೦೦೦" ]'

# legacy and detect: whole texts, line breaks kept, both directions.
run 'ಕನ್ನಡ ನಾಡು\nನಮಸ್ಕಾರ\n' legacy --script kn --to legacy
cp "$work/out" "$work/kn.legacy"
check "kn to legacy keeps the lines and leaves no Kannada" \
  eval '[ $rc = 0 ] && [ "$(wc -l <"$work/out")" = 2 ] && ! grep -q "ಕ" "$work/out"'
"$cli" legacy --script kn --to unicode <"$work/kn.legacy" >"$work/out"; rc=$?
check "kn legacy back to Unicode" eval '[ $rc = 0 ] && [ "$(cat "$work/out")" = "$(printf "ಕನ್ನಡ ನಾಡು\nನಮಸ್ಕಾರ")" ]'
"$cli" detect --script kn <"$work/kn.legacy" >"$work/out"; rc=$?
check "detect kn: legacy" eval '[ $rc = 0 ] && out_is legacy'
run 'ಕನ್ನಡ ನಾಡು\n' detect --script kn
check "detect kn: unicode" eval '[ $rc = 0 ] && out_is unicode'
run 'नमस्ते दुनिया\r\nमराठी' legacy --script dev --to legacy
cp "$work/out" "$work/dev.legacy"
check "dev to legacy keeps CRLF and a last line without LF" \
  eval '[ $rc = 0 ] && [ "$(tail -c 1 "$work/out" | od -An -tx1 | tr -d " ")" != "0a" ] && grep -q $'"'"'\r$'"'"' "$work/out"'
"$cli" legacy --script dev --to unicode <"$work/dev.legacy" >"$work/out"; rc=$?
check "dev legacy back to Unicode" eval '[ $rc = 0 ] && [ "$(cat "$work/out")" = "$(printf "नमस्ते दुनिया\r\nमराठी")" ]'
"$cli" detect --script dev <"$work/dev.legacy" >"$work/out"; rc=$?
check "detect dev: legacy" eval '[ $rc = 0 ] && out_is legacy'
run 'plain English text here\n' detect --script dev
check "detect dev: English is not legacy" eval '[ $rc = 0 ] && out_is unicode'
run '' legacy --script kn --to legacy
check "empty input gives empty output" eval '[ $rc = 0 ] && [ ! -s "$work/out" ]'
run 'ಕನ್ನಡ\nab\xffcd\n' legacy --script kn --to legacy
check "invalid UTF-8: byte offset named, nothing written" \
  eval '[ $rc = 2 ] && err_has "byte offset 18" && [ ! -s "$work/out" ]'
run 'x' legacy --script ta --to legacy
check "unknown script" eval '[ $rc = 2 ] && err_has "kn or dev"'
run 'x' legacy --script kn --to latin
check "unknown target" eval '[ $rc = 2 ] && err_has "legacy or unicode"'
run 'x' detect --script kn --to legacy
check "detect takes no --to" eval '[ $rc = 2 ] && err_has "unknown argument"'

# suggest: the errors that need no dictionary.
run 'ka\n' suggest --lang ru
check "suggest: a language without a dictionary" eval '[ $rc = 2 ] && [ ! -s "$work/out" ]'
run 'ka\n' suggest --lang xx
check "suggest: unknown language" eval '[ $rc = 2 ] && err_has "kn"'
run 'ka\n' suggest --lang kn --max 0
check "suggest: --max must be positive" eval '[ $rc = 2 ]'

run 'namaste\nkannada\n' suggest --lang hi --max 3
check "suggest: best word first, tab-separated, at most --max" \
  eval '[ $rc = 0 ] && [ "$(sed -n 1p "$work/out" | cut -f1)" = "नमस्ते" ] && [ "$(sed -n 1p "$work/out" | awk -F"\t" "{print NF}")" -le 3 ]'
run 'kannada\nnamaskaara\n' suggest --lang kn
check "suggest: Kannada words" \
  eval '[ $rc = 0 ] && [ "$(sed -n 1p "$work/out" | cut -f1)" = "ಕನ್ನಡ" ] && [ "$(sed -n 2p "$work/out" | cut -f1)" = "ನಮಸ್ಕಾರ" ]'
# A Malayalam word listed with both final spellings: the chandrakkala form first, the old u
# sign right behind it.
run 'choru\nanchu\n' suggest --lang ml --max 2 --no-learnt
check "suggest: the reformed Malayalam final before the old one" \
  eval '[ $rc = 0 ] && [ "$(sed -n 1p "$work/out")" = "$(printf "ചോറ്\tചോറു")" ] && [ "$(sed -n 2p "$work/out")" = "$(printf "അഞ്ച്\tഅഞ്ചു")" ]'
# The learnt words of the data folder rank as in typing; --no-learnt is the dictionary alone.
run 'mane\n' suggest --lang kn
cp "$work/out" "$work/dictionary"
second=$(cut -f2 "$work/dictionary")
mkdir -p "$(dirname "$learnt")"
printf 'qolu-learnt-words\t1\nkn\tmane\t%s\t1\t20806\n' "$second" >"$learnt"
run 'mane\n' suggest --lang kn
check "suggest: a learnt word comes first for its keys" \
  eval '[ $rc = 0 ] && [ -n "$second" ] && [ "$(cut -f1 "$work/out")" = "$second" ] && [ ! -s "$work/err" ]'
run 'mane\n' suggest --lang kn --no-learnt
check "suggest --no-learnt: the dictionary's order" eval '[ $rc = 0 ] && cmp -s "$work/out" "$work/dictionary"'
printf 'damaged' >"$learnt"
run 'mane\n' suggest --lang kn
check "suggest: a damaged learnt file is said, left alone and not used" \
  eval '[ $rc = 0 ] && cmp -s "$work/out" "$work/dictionary" && err_has "could not be read" && [ "$(cat "$learnt")" = damaged ]'
rm -f "$learnt"
run '' suggest --help
check "suggest help names --no-learnt" eval '[ $rc = 0 ] && grep -q -- "--no-learnt" "$work/out"'
run 'kannada\n\xff\n' suggest --lang kn
check "suggest: invalid UTF-8 line" eval '[ $rc = 2 ] && err_has "line 2" && [ "$(wc -l <"$work/out")" = 1 ]'

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
