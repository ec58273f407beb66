#!/usr/bin/python3
# A small GTK 3 program for the input-method rig: two text entries and a password entry. Commands
# come one a line on standard input; every change of an entry's text is written to
# OUT/<entry>.txt, and every preedit change is appended to OUT/preedit.log as
# "<monotonic ns> <length in characters>".
# Usage: ibus_entry.py OUT
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

out = sys.argv[1]
win = Gtk.Window(title="qolu ibus rig")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
win.add(box)
entries = {"text": Gtk.Entry(), "other": Gtk.Entry(), "password": Gtk.Entry()}
entries["password"].set_visibility(False)
entries["password"].set_input_purpose(Gtk.InputPurpose.PASSWORD)
for e in entries.values():
    e.set_width_chars(60)
    box.pack_start(e, False, False, 0)
preedit_log = open(os.path.join(out, "preedit.log"), "a", buffering=1)


def write_text(name):
    tmp = os.path.join(out, name + ".txt.part")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(entries[name].get_text())
    os.replace(tmp, os.path.join(out, name + ".txt"))


for name, e in entries.items():
    e.connect("changed", lambda _e, n=name: write_text(n))
    e.connect("preedit-changed",
              lambda _e, p: preedit_log.write("%d %d\n" % (time.monotonic_ns(), len(p))))
    write_text(name)


def answer(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def on_command(source, _cond):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    cmd = line.split()
    if cmd[0] == "focus":
        win.present()
        entries[cmd[1]].grab_focus()
    elif cmd[0] == "clear":
        entries[cmd[1]].set_text("")
    elif cmd[0] == "where":
        # The first point of the entry's text area, in the window, for a click before the text.
        e = entries[cmd[1]]
        a, t = e.get_allocation(), e.get_text_area()
        GLib.idle_add(lambda: answer("%d %d" % (a.x + t.x + 1, a.y + t.y + t.height // 2)) and False)
        return True
    elif cmd[0] == "quit":
        Gtk.main_quit()
        return False
    # Answered once GTK has run what was queued before the command.
    GLib.idle_add(lambda: answer("ok") and False)
    return True


win.connect("destroy", Gtk.main_quit)
win.show_all()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
answer("ready")
Gtk.main()
