#!/usr/bin/env bash
# Words per second of qolu-cli's phonetic Hindi against a peer doing comparable work in the same
# run: the npm package @indic-transliteration/sanscript turning the same lines from ITRANS into
# Devanagari under node, one call per line. The lines are the keys column of the word list. Both
# read the same file and write a file; both are timed as whole commands (process start-up
# included), best of several runs.
# Usage: bench/peer_compare.sh [QOLU_CLI]   (default build/linux/qolu-cli)
# Environment: PEER_RUNS (default 3), PEER_LINES (default 100000).
# Exit status 0 whether or not the target is met; non-zero when a command fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/linux/qolu-cli}
runs=${PEER_RUNS:-3}
lines=${PEER_LINES:-100000}
words=$root/tests/data/words/hi-phonetic.txt
peer=$root/build/peer
sanscript=@indic-transliteration/sanscript
sanscript_version=1.3.3
target=10

fail() { echo "peer-compare: $*" >&2; exit 1; }

[ -x "$cli" ] || fail "no qolu-cli at $cli (cmake --build --preset linux --target qolu-cli)"
[ -s "$words" ] || fail "no word list at $words"
command -v node >/dev/null || fail "node is not installed"
[[ $runs =~ ^[1-9][0-9]*$ ]] || fail "PEER_RUNS must be a positive number"
[[ $lines =~ ^[1-9][0-9]*$ ]] || fail "PEER_LINES must be a positive number"

# The peer lives in the ignored build tree; the registry is asked only when it is missing.
if [ ! -f "$peer/node_modules/$sanscript/package.json" ]; then
  command -v npm >/dev/null || fail "npm is not installed"
  echo "peer-compare: installing $sanscript@$sanscript_version into $peer" >&2
  mkdir -p "$peer"
  npm install --prefix "$peer" --no-audit --no-fund --loglevel=error \
    "$sanscript@$sanscript_version" >&2 || fail "npm install failed"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
input=$tmp/input.txt
awk -F'\t' -v n="$lines" '{ w[c++] = $1 } END { if (c == 0) exit 1; for (i = 0; i < n; i++) print w[i % c] }' \
  "$words" >"$input" || fail "could not build the input"

run_qolu() { "$cli" translit --lang hi --engine phonetic <"$input" >"$tmp/qolu.out"; }
run_peer() {
  NODE_PATH="$peer/node_modules" node "$root/bench/peer_sanscript.js" "$input" "$tmp/peer.out" \
    >"$tmp/peer.loop"
}

# Wall-clock microseconds; EPOCHREALTIME avoids starting a process inside the timed span.
now_us() { local t=$EPOCHREALTIME; echo "${t/[.,]/}"; }

# Runs one side PEER_RUNS times; leaves the fastest whole-command time in best_us and, for the
# peer, the fastest conversion loop it reported in best_loop_ns.
time_side() {
  local fn=$1 r t0 t1 loop
  best_us=0 best_loop_ns=0
  for ((r = 0; r < runs; r++)); do
    t0=$(now_us)
    "$fn" || fail "$fn failed (exit $?)"
    t1=$(now_us)
    if ((best_us == 0 || t1 - t0 < best_us)); then best_us=$((t1 - t0)); fi
    if [ "$fn" = run_peer ]; then
      loop=$(sed -n 's/^loop_ns=\([0-9]*\) .*/\1/p' "$tmp/peer.loop")
      [ -n "$loop" ] || fail "the peer did not report its loop time"
      if ((best_loop_ns == 0 || loop < best_loop_ns)); then best_loop_ns=$loop; fi
    fi
  done
  ((best_us > 0)) || best_us=1
}

# A side that answered fewer lines than it was given did not do the work being timed.
check_lines() {
  local n
  n=$(wc -l <"$2")
  [ "$n" -eq "$lines" ] || fail "$1 wrote $n lines for $lines input lines"
}

time_side run_qolu
qolu_us=$best_us
check_lines qolu-cli "$tmp/qolu.out"

time_side run_peer
peer_us=$best_us
peer_loop_ns=$best_loop_ns
check_lines sanscript "$tmp/peer.out"

awk -v n="$lines" -v runs="$runs" -v q="$qolu_us" -v p="$peer_us" -v pl="$peer_loop_ns" \
    -v t="$target" -v nodev="$(node --version)" -v sv="$sanscript_version" '
BEGIN {
  qw = n / (q / 1e6); pw = n / (p / 1e6); plw = pl > 0 ? n / (pl / 1e9) : 0
  printf "peer-compare: %d lines (hi-phonetic.txt cycled), best of %d runs, node %s, sanscript %s\n",
         n, runs, nodev, sv
  printf "peer-compare: qolu-cli whole command    %9.3f s  %10.0f words/s\n", q / 1e6, qw
  printf "peer-compare: sanscript whole command   %9.3f s  %10.0f words/s\n", p / 1e6, pw
  printf "peer-compare: sanscript loop alone      %9.3f s  %10.0f words/s (start-up, reading and writing excluded)\n",
         pl / 1e9, plw
  printf "peer-compare: qolu %.0f words/s, sanscript %.0f words/s, ratio %.1fx (target >= %dx)\n",
         qw, pw, qw / pw, t
}'
