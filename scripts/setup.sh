#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12, and nothing that is already there.
# Usage: scripts/setup.sh [--tests]   (--tests adds Wine, clang's fuzzer runtime and the dictionaries)
set -euo pipefail
pkgs=(cmake ninja-build g++ python3 patch xz-utils nlohmann-json3-dev unicode-data zlib1g-dev
      g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
if [ "${1:-}" = "--tests" ]; then
  pkgs+=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
         wine wine64 aspell aspell-kn aspell-hi aspell-mr)
fi
# npm brings the pages' libraries (and, for the tests, the browser driver). A machine may carry
# its own Node.js; Debian's would conflict with it.
command -v npm >/dev/null || pkgs+=(nodejs npm)
# Further lists of packages, one name per line, kept beside the code that needs them.
for list in "$(dirname "$0")"/packages-*.txt; do
  [ -f "$list" ] || continue
  case "$(basename "$list")" in packages-test-*) [ "${1:-}" = "--tests" ] || continue ;; esac
  while read -r p _; do [ -n "$p" ] && [ "${p#\#}" = "$p" ] && pkgs+=("$p"); done <"$list"
done
need=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}" >&2
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
    --no-install-recommends "${need[@]}" >/dev/null
fi
# cpp-httplib's full header, from Debian's source package.
"$(dirname "$0")/httplib.sh"
# pugixml and minizip for the document converter, from Debian's source packages.
"$(dirname "$0")/doclibs.sh"
# Firefox's and Thunderbird's Punjabi language packs, for the word counts.
"$(dirname "$0")/langpacks.sh"
