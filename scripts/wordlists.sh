#!/usr/bin/env bash
# Plain word lists (one UTF-8 word per line) from Debian's spell-checking dictionaries, for the
# legacy round-trip tests. Usage: scripts/wordlists.sh OUTDIR   (installs aspell-* when missing)
set -euo pipefail
out=${1:?usage: wordlists.sh OUTDIR}
mkdir -p "$out"
langs=(kn hi mr)
need=()
command -v aspell >/dev/null || need+=(aspell)
for l in "${langs[@]}"; do dpkg -s "aspell-$l" >/dev/null 2>&1 || need+=("aspell-$l"); done
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${need[@]}" >/dev/null
fi
for l in "${langs[@]}"; do
  if [ ! -s "$out/$l.txt" ]; then
    # The dictionary's own dump, with affixes expanded, one word per line.
    aspell -d "$l" dump master | aspell -l "$l" expand | tr ' ' '\n' | grep -v '^$' | LC_ALL=C sort -u > "$out/$l.txt.tmp"
    mv "$out/$l.txt.tmp" "$out/$l.txt"
  fi
done
wc -l "$out"/*.txt | tail -n 1 >&2
