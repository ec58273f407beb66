# Sourced by the Wine tests: one private, headless Wine prefix per build folder, made once.
#   source wine_env.sh PREFIX_PARENT_DIR   then   qolu_wine program.exe args...
# Console programs need no display, so DISPLAY is unset: nothing can pop up and nothing waits.
wine_parent=${1:?wine_env.sh needs the folder for the prefix}
mkdir -p "$wine_parent"
export WINEPREFIX="$(cd "$wine_parent" && pwd)/prefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
WINE=$(command -v wine64 || command -v wine || true)
[ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64
if [ -z "$WINE" ]; then
  echo "wine is not installed (scripts/setup.sh --tests installs it)" >&2
  exit 1
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >"$wine_parent/wineboot.log" 2>&1 || { cat "$wine_parent/wineboot.log" >&2; exit 1; }
  wineserver -w
fi
# One wineserver for the whole test, kept until the trap below ends it: a server left to exit on
# its own after each program can be going away just as the next program connects to it
# ("recvmsg: Connection reset by peer").
wineserver -p
qolu_wine() { "$WINE" "$@"; }
# Leave no wineserver of ours behind when the test ends.
trap 'wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1 || true' EXIT
