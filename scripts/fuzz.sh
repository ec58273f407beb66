#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for the given seconds, two at a time.
# Usage: scripts/fuzz.sh SECONDS [BUILD_DIR]
set -euo pipefail
secs=${1:-60}
dir=${2:-build/fuzz}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$dir"/tests/fuzz/*_fuzz)
[ -x "${targets[0]}" ] || { echo "fuzz: no targets in $dir (cmake --build --preset fuzz)"; exit 1; }
run_one() {
  local t=$1 name; name=$(basename "$t")
  local corpus="$dir/corpus/$name"; mkdir -p "$corpus"
  # A target may carry its own libFuzzer flags beside its source (tests/fuzz/NAME.flags).
  local extra=(); [ -f "$root/tests/fuzz/$name.flags" ] && read -r -a extra <"$root/tests/fuzz/$name.flags"
  # Inputs kept for a target (tests/fuzz/corpus/NAME), such as the faults it once found.
  local seeds="$root/tests/fuzz/corpus/$name"; [ -d "$seeds" ] || seeds=""
  local took=$secs f
  for f in "${extra[@]}"; do case $f in -max_total_time=*) took=${f#*=} ;; esac; done
  if "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "${extra[@]}" \
       "$corpus" "$seed" ${seeds:+"$seeds"} >"$dir/$name.log" 2>&1; then
    echo "fuzz $name: clean for ${took}s ($(grep -o 'Done [0-9]* runs' "$dir/$name.log" | tail -n 1))"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$dir/$name.log"; return 1
  fi
}
# The typed-word lists make a good first corpus for every target that takes text: their keys
# column, one file per list.
seed="$dir/corpus/words"
rm -rf "$seed"; mkdir -p "$seed"
for f in "$root"/tests/data/words/*.txt; do cut -f1 "$f" >"$seed/$(basename "$f")"; done
status=0 pids=()
for t in "${targets[@]}"; do
  run_one "$t" & pids+=($!)
  if [ ${#pids[@]} -ge 2 ]; then wait "${pids[0]}" || status=1; pids=("${pids[@]:1}"); fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
