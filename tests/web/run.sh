#!/usr/bin/env bash
# The pages in headless chromium against the Linux qolu: every tests/web/*.test.mjs, one after
# another, each inside a network namespace that has only loopback, so neither the program nor
# the browser can reach anything but 127.0.0.1.
# Usage: tests/web/run.sh [path/to/qolu]     (default build/linux/qolu)
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
qolu=$(realpath "${1:-$root/build/linux/qolu}")
chromium=${QOLU_CHROMIUM:-/usr/bin/chromium}

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the web tests need root for a loopback-only network namespace (unshare -n)"
  exit 0
fi
for tool in node npm unshare ip; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh --tests installs it)"; exit 1; }
done
[ -x "$chromium" ] || { echo "FAIL: $chromium is missing (scripts/setup.sh --tests installs it)"; exit 1; }
[ -x "$qolu" ] || { echo "FAIL: no qolu at $qolu"; exit 1; }

# The browser driver, from npm, into the build tree; again only when the lock file changed.
mods=$root/build/web
mkdir -p "$mods"
if ! cmp -s "$here/package-lock.json" "$mods/package-lock.json" || [ ! -d "$mods/node_modules/playwright-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$mods/"
  (cd "$mods" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null) || { echo "FAIL: npm ci"; exit 1; }
fi

export QOLU_BIN=$qolu QOLU_CHROMIUM=$chromium QOLU_WEB_MODULES=$mods/node_modules
passed=0 failed=0
for file in "$here"/*.test.mjs; do
  echo "=== $(basename "$file")"
  # A namespace of its own for each file: what one file adds to its network, the next never sees.
  if unshare -n bash -c 'ip link set lo up && exec node --test --test-reporter=tap "$1"' bash "$file"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "web: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
