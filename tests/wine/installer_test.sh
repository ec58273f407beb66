#!/bin/bash
# The release installer under Wine, in a fresh prefix of its own: silent installation, the
# installed qolu.exe serving its API, an installation over the running program, "/RUN", and the
# silent uninstallation (tests/wine/installer_test.py holds the cases).
# Usage: installer_test.sh DIST_DIR WINDOWS_BUILD_DIR WORK_DIR
#   DIST_DIR: where scripts/dist.sh wrote qolu-VERSION-setup.exe;
#   WINDOWS_BUILD_DIR: the build whose qolu.exe and fonts the installer must carry.
#   QOLU_TEST_DISPLAY=N uses the X display :N (else Xvfb takes a free number).
# Everything it starts (Xvfb, the Wine programs, the prefix's wineserver) is ended by id on exit.
# Prints "N passed, M failed"; the exit status is non-zero when anything failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=1.0.1  # the release under test
setup=${1:?installer_test.sh needs the release folder}/qolu-$version-setup.exe
win=$(cd "${2:?installer_test.sh needs the Windows build folder}" && pwd)
work=${3:?installer_test.sh needs a work folder}

for tool in Xvfb xdpyinfo python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh --tests installs it)" >&2; exit 1; }
done
if [ ! -f "$setup" ]; then
  echo "$setup is missing: run scripts/dist.sh (./test does)" >&2
  exit 1
fi
# An installer older than the program would test yesterday's release.
if [ "$win/qolu.exe" -nt "$setup" ]; then
  echo "$setup is older than $win/qolu.exe: run scripts/dist.sh again" >&2
  exit 1
fi
setup=$(cd "$(dirname "$setup")" && pwd)/$(basename "$setup")
WINE=$(command -v wine64 || command -v wine || true)
[ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64
[ -n "$WINE" ] || { echo "wine is not installed (scripts/setup.sh --tests installs it)" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
pids=()
cleanup() {
  set +e
  if [ -f "$work/wine-pids" ]; then while read -r p; do pids+=("$p"); done <"$work/wine-pids"; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  sleep 0.3
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

if [ -n "${QOLU_TEST_DISPLAY:-}" ]; then
  Xvfb ":$QOLU_TEST_DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=("$!")
  export DISPLAY=":$QOLU_TEST_DISPLAY"
else
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=("$!")
  exec 3>&-
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
fi
ok=0
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && { ok=1; break; }; sleep 0.1; done
[ "$ok" = 1 ] || { echo "no X display at $DISPLAY" >&2; cat "$work/xvfb.log" >&2; exit 1; }

# A fresh prefix every run: an installer must work on a machine that never saw QOLU.
# winemenubuilder would copy the Start menu entries into this machine's own menus.
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$WINEPREFIX"
t0=$(date +%s.%N)
env -u DISPLAY wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
wineserver -w
printf 'fresh prefix in %.1f s\n' "$(python3 -c "import time; print(time.time() - $t0)")"
# Wine links Desktop and Documents to this machine's home folder; the test's shortcuts and saved
# texts stay inside the prefix.
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
for d in Desktop Documents; do
  if [ -L "$user_dir/$d" ]; then rm "$user_dir/$d"; fi
  mkdir -p "$user_dir/$d"
done
# One wineserver for the whole test (a server that exits between programs can be going away just
# as the next one connects).
wineserver -p

rm -f "$work/wine-pids"
exec 4>"$work/wine-pids"
set +e
QOLU_NO_FONTS=1 WINE="$WINE" QOLU_VERSION="$version" QOLU_SETUP="$setup" QOLU_WIN="$win" QOLU_WORK="$work" QOLU_USER_DIR="$user_dir" \
  python3 "$here/installer_test.py" 4>&4
rc=$?
set -e
exec 4>&-
exit "$rc"
