#!/usr/bin/env bash
# qolu-ibus end to end (ibus_rig.py) in a network namespace of its own (loopback only) and a
# private D-Bus session, with a work folder that is removed afterwards.
# Usage: ibus_rig.sh path/to/qolu-ibus
set -u
here=$(cd "$(dirname "$0")" && pwd)
engine=$(realpath "$1")
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the rig needs root for a loopback-only network namespace (unshare -n)"
  exit 0
fi
for tool in Xvfb ibus-daemon ibus gdbus xdotool dbus-run-session unshare ip; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh --tests installs it)"; exit 1; }
done
/usr/bin/python3 -c 'import gi, Xlib; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null || {
  echo "FAIL: python3-gi, gir1.2-gtk-3.0 or python3-xlib is missing (scripts/setup.sh --tests installs them)"
  exit 1
}
[ -x "$engine" ] || { echo "FAIL: no qolu-ibus at $engine"; exit 1; }
# Everything below lives in this folder (the stand-in browser among it): without one, stop.
work=$(mktemp -d) && [ -n "$work" ] && [ -d "$work" ] || { echo "FAIL: no temporary folder (is the disk full?)"; exit 1; }
trap 'rm -rf "$work"' EXIT
unshare -n bash -c 'ip link set lo up && exec dbus-run-session -- /usr/bin/python3 "$1" "$2" "$3"' bash \
  "$here/ibus_rig.py" "$engine" "$work" 2> >(grep -v -e '^dbus-daemon\[' -e 'portal' -e '^Not connected to the ibus bus$' >&2)
