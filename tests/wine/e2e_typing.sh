#!/bin/bash
# End-to-end typing under Wine: the real qolu.exe with its real keyboard hook types into a real
# edit control (tests/win/target_edit.exe), driven by xdotool in a private Xvfb display with a
# window manager. Usage: e2e_typing.sh WINDOWS_BUILD_DIR WORK_DIR [DRIVER.py]
# Other rigs of the Windows program (tray, switch, fonts) run their own driver in the same set-up
# and the same prefix (WORK_DIR), so the prefix is made once per build.
# Everything it starts (Xvfb, openbox, the Wine programs, the prefix's wineserver) is ended by id
# on exit. Prints "N passed, M failed"; the exit status is non-zero when anything failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win=$(cd "${1:?e2e_typing.sh needs the Windows build folder}" && pwd)
work=${2:?e2e_typing.sh needs a work folder}
driver=${3:-$here/e2e_typing.py}
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in Xvfb xdotool openbox xdpyinfo python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh --tests installs it)" >&2; exit 1; }
done
for exe in qolu.exe qolu-cli.exe tests/win/target_edit.exe tests/win/text_watch.exe; do
  [ -f "$win/$exe" ] || { echo "$win/$exe is missing: build the windows preset first" >&2; exit 1; }
done
WINE=$(command -v wine64 || command -v wine || true)
[ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64
[ -n "$WINE" ] || { echo "wine is not installed (scripts/setup.sh --tests installs it)" >&2; exit 1; }

pids=()
cleanup() {
  set +e
  # The Wine programs the driver started, newest last, then ours.
  if [ -f "$work/wine-pids" ]; then while read -r p; do pids+=("$p"); done <"$work/wine-pids"; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  sleep 0.3
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=("$!")
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The window manager gives Wine a foreground window to track.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=("$!")

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  env -u DISPLAY wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
  wineserver -w
fi
datadir="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/QOLU by VantSila"
mkdir -p "$datadir"

# The driver starts and stops the Wine programs itself and reports their ids on fd 4, so that
# the trap here ends any it could not.
rm -f "$work/wine-pids"
exec 4>"$work/wine-pids"
set +e
# The font installation of a first start is the font rig's own; here it would only change the
# prefix's fonts (and so menu sizes) in the middle of the cases.
QOLU_NO_FONTS=1 WINE="$WINE" QOLU_WIN="$win" QOLU_WORK="$work" QOLU_DATADIR="$datadir" python3 "$driver" 4>&4
rc=$?
set -e
exec 4>&-
exit "$rc"
