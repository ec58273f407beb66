#!/usr/bin/env python3
"""The tray of the real qolu.exe under Wine, driven with the mouse through xdotool: the icon in
Wine's system-tray window, its menu's commands (checked in settings.json and in the registry),
the left click, the hot key's balloon, the desktop shortcut without PowerShell, and "Quit".
Run by e2e_typing.sh, whose helpers it uses: e2e_typing.sh WIN WORK tests/wine/tray_e2e.py"""
import os, pwd, re, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_typing as rig  # noqa: E402

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
EXE = rig.winpath(os.path.join(rig.WIN, "qolu.exe"))

# Wine's menu metrics with the prefix's default font: the frame, a text row and a separator, in
# pixels. The menu's height is checked against them before any row is clicked.
FRAME, ROW, SEPARATOR = 3, 16, 9
# The main menu's rows; None is a separator.
ROWS = ["Open QOLU", None, "Type in every app", "Language", "Typing method", "Match the document automatically",
        "Always Unicode", "Always old fonts", "Show ON/OFF switch on screen", "Show word choices near the cursor",
        "Don't type in this program", None,
        "Start with Windows",
        "Typing ON automatically at start", "Put QOLU icon on Desktop", None, "Quit"]


def row_centre(index):
    y = FRAME
    for r in ROWS[:index]:
        y += SEPARATOR if r is None else ROW
    return y + ROW // 2


def menu_height(rows, separators):
    return 2 * FRAME + rows * ROW + separators * SEPARATOR


def windows(owner):
    """The top-level X windows of one Wine program, by id: (width, height, x, y), without its
    named windows (the tray window, IME windows)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) \(has no name\): \("' + re.escape(owner) + r'" .*?\)\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+)', line)
        if m:
            found[m.group(1)] = tuple(int(v) for v in m.groups()[1:])
    return found


def mapped(wid):
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    return "IsViewable" in out


def wait_until(pred, timeout=8.0, step=0.05):
    end = time.time() + timeout
    while True:
        v = pred()
        if v or time.time() > end:
            return v
        time.sleep(step)


def systray():
    """Wine's notification area when no desktop provides one: a window of explorer.exe that is
    shown while it holds icons."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Wine System Tray$"], capture_output=True,
                       text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


def icon_point():
    info = subprocess.run(["xwininfo", "-id", systray()], capture_output=True, text=True).stdout
    x = int(info.split("Absolute upper-left X:")[1].split()[0])
    y = int(info.split("Absolute upper-left Y:")[1].split()[0])
    return x + 9, y + 10  # the first icon's middle


def shown(owner):
    """The windows of owner that are on screen; Wine's 1x1 helper windows are left out."""
    return {k: v for k, v in windows(owner).items() if v[0] > 1 and v[1] > 1 and mapped(k)}


def new_window(owner, before, timeout=5.0):
    """A window of owner shown now that was not shown in before (a balloon's window may be
    shown again rather than made anew)."""
    def one():
        return next(((k, v) for k, v in shown(owner).items() if k not in before), None)
    return wait_until(one, timeout)


def dismiss():
    """Closes an open menu with a click on the empty screen (keys reach Wine's menus only while
    X's focus is on them)."""
    rig.xdo("mousemove", "1200", "780", "click", "1")


def open_menu():
    """Right-clicks the tray icon; the menu's (id, (w, h, x, y)) or None."""
    before = shown("qolu.exe")
    x, y = icon_point()
    rig.xdo("mousemove", str(x), str(y), "click", "3")
    return new_window("qolu.exe", before)


def choose(row, sub_index=None, sub_rows=None):
    """Chooses a main row of the menu, or item sub_index of the submenu on that row."""
    menu = open_menu()
    if not menu:
        return False
    wid, (w, h, x, y) = menu
    if h != menu_height(14, 3):
        print(f"the menu is {h} pixels high, not {menu_height(14, 3)}: Wine's menu metrics changed", flush=True)
        dismiss()
        return False
    target = (x + 40, y + row_centre(ROWS.index(row)))
    if sub_index is None:
        rig.xdo("mousemove", str(target[0]), str(target[1]), "click", "1")
    else:
        before = shown("qolu.exe")
        rig.xdo("mousemove", str(target[0]), str(target[1]))
        sub = new_window("qolu.exe", before)
        if not sub or sub[1][1] != menu_height(sub_rows, 0):
            print(f"submenu of {row!r}: {sub}", flush=True)
            dismiss()
            return False
        _, (sw, sh, sx, sy) = sub
        # Along the row first, so the pointer does not cross other rows of the main menu.
        rig.xdo("mousemove", str(sx + 30), str(target[1]))
        rig.xdo("mousemove", str(sx + 30), str(sy + FRAME + sub_index * ROW + ROW // 2), "click", "1")
    return bool(wait_until(lambda: not mapped(wid), 5))


def setting(key, want, timeout=8.0):
    """The saved value of key once it is want (or the last one seen)."""
    got = None
    end = time.time() + timeout
    while time.time() < end:
        try:
            got = rig.saved_settings().get(key)
        except (OSError, ValueError):
            pass
        if got == want:
            break
        time.sleep(0.05)
    return got


def reg(*args):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    return subprocess.run([rig.WINE, "reg", *args], capture_output=True, text=True, env=env)


def run_values():
    """The Run key's values of this program, name -> data."""
    out = reg("query", RUN_KEY).stdout
    values = {}
    for line in out.splitlines():
        parts = re.split(r"\s{4}", line.strip())
        if len(parts) == 3 and parts[0].startswith("QOLU") and parts[1] == "REG_SZ":
            values[parts[0]] = parts[2]
    return values


def wait_run_values(want, timeout=8.0):
    wait_until(lambda: run_values() == want, timeout)
    return run_values()


def alive(name):
    return rig.check(f"{name}: qolu.exe still runs", rig.qolu.poll(), None)


def main():
    rig.start_target()
    for name in list(run_values()):
        reg("delete", RUN_KEY, "/v", name, "/f")
    t0 = time.perf_counter()
    rig.start_qolu(on=True, lang="kn", engine="classic", mode="auto")

    tray = wait_until(systray, 10)
    shown_after = time.perf_counter() - t0
    rig.check("the tray icon is shown in Wine's notification area", bool(tray), True)
    if not tray:
        return finish()
    print(f"start to tray icon shown: {shown_after:.2f} s (under Wine, from starting the process)", flush=True)
    menu = open_menu()
    rig.check("a right click on the icon opens the menu, 14 rows and 3 separators high",
              menu and menu[1][1], menu_height(14, 3))
    if menu:
        dismiss()
        wait_until(lambda: not mapped(menu[0]), 3)

    # The typing items: each choice is saved at once.
    rig.check("'Always Unicode' sets keysMode", choose("Always Unicode") and setting("keysMode", "unicode"), "unicode")
    rig.check("'Match the document automatically' sets keysMode back",
              choose("Match the document automatically") and setting("keysMode", "auto"), "auto")
    rig.check("'Type in every app' switches typing off", choose("Type in every app") and setting("keysOn", False), False)
    rig.check("'Type in every app' switches it on again", choose("Type in every app") and setting("keysOn", True), True)
    rig.check("Language > Tamil", choose("Language", 3, 20) and setting("keysLang", "ta"), "ta")
    # Tamil has no legacy form: the item is the Kannada one and switches to Kannada.
    choose("Always old fonts")
    rig.check("'Always old Kannada fonts' from Tamil: Kannada, legacy",
              (setting("keysLang", "kn"), setting("keysMode", "legacy")), ("kn", "legacy"))
    rig.check("Language > Hindi", choose("Language", 1, 20) and setting("keysLang", "hi"), "hi")
    choose("Match the document automatically")
    setting("keysMode", "auto")
    # Hindi has its own legacy form (Devanagari): the language stays.
    choose("Always old fonts")
    rig.check("'Always old Marathi / Hindi fonts' from Hindi keeps Hindi",
              (setting("keysMode", "legacy"), setting("keysLang", "hi")), ("legacy", "hi"))
    rig.check("Typing method > Phonetic", choose("Typing method", 0, 3) and setting("engine", "phonetic"), "phonetic")
    rig.check("Typing method > Mobile", choose("Typing method", 2, 3) and setting("engine", "mobile"), "mobile")
    rig.check("'Show ON/OFF switch on screen' shows it", choose("Show ON/OFF switch on screen") and
              setting("hideSwitch", False), False)
    rig.check("... and hides it again", choose("Show ON/OFF switch on screen") and setting("hideSwitch", True), True)
    rig.check("'Show word choices near the cursor' turns the candidate strip off",
              choose("Show word choices near the cursor") and setting("showStrip", False), False)
    rig.check("... and on again", choose("Show word choices near the cursor") and setting("showStrip", True), True)

    # The start-up entry. autoOn is false, so the entry starts hidden.
    new = "QOLU by Vant Sila"
    choose("Start with Windows")
    rig.check("'Start with Windows' writes the Run value with --hidden", wait_run_values({new: f'"{EXE}" --hidden'}),
              {new: f'"{EXE}" --hidden'})
    rig.check("'Typing ON automatically at start' sets autoOn",
              choose("Typing ON automatically at start") and setting("autoOn", True), True)
    rig.check("... and the entry follows with --switch", wait_run_values({new: f'"{EXE}" --switch'}),
              {new: f'"{EXE}" --switch'})
    # The older name is never written and goes whenever the entry changes.
    reg("add", RUN_KEY, "/v", "QOLU by VantSila", "/t", "REG_SZ", "/d", "old", "/f")
    choose("Typing ON automatically at start")
    rig.check("rewriting the entry removes the old name", wait_run_values({new: f'"{EXE}" --hidden'}),
              {new: f'"{EXE}" --hidden'})
    choose("Start with Windows")
    rig.check("'Start with Windows' again removes the entry", wait_run_values({}), {})
    # With only the old name the item is checked, so choosing it removes that entry.
    reg("add", RUN_KEY, "/v", "QOLU by VantSila", "/t", "REG_SZ", "/d", "old", "/f")
    choose("Start with Windows")
    rig.check("the old name alone counts as an entry and is removed", wait_run_values({}), {})

    # Wine's powershell.exe is a stub that ends with 0 and does nothing, so no shortcut is made
    # and none may be reported.
    desktop = os.path.join(rig.PREFIX, "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name, "Desktop")
    before = shown("explorer.exe")
    choose("Put QOLU icon on Desktop")
    status, answer = rig.api("/api/shortcuts", {})
    rig.check("without PowerShell /api/shortcuts answers false", (status, answer), (200, {"ok": False}))
    rig.check("'Put QOLU icon on Desktop' without PowerShell: no shortcut, no balloon",
              (new_window("explorer.exe", before, 5), os.path.exists(os.path.join(desktop, "QOLU by Vant Sila.lnk"))),
              (None, False))
    alive("after the desktop shortcut")

    # Alt+Shift+T switches typing and raises a balloon from the icon.
    rig.focus()
    before = shown("explorer.exe")
    rig.xdo("key", "alt+shift+t")
    rig.check("Alt+Shift+T switches typing off", setting("keysOn", False), False)
    rig.check("... and a balloon appears at the icon", bool(new_window("explorer.exe", before, 10)), True)
    rig.xdo("key", "alt+shift+t")
    rig.check("Alt+Shift+T again switches typing on", setting("keysOn", True), True)
    alive("after the notices")

    # A left click opens the app window; Wine has no Edge or Chrome, so the program says so in a
    # message box of its own title.
    x, y = icon_point()
    rig.xdo("mousemove", str(x), str(y), "click", "1")
    box = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(rig.qolu.pid),
                                             "--name", "^QOLU by Vant Sila$"], capture_output=True,
                                            text=True).stdout.split(), 10)
    rig.check("a left click on the icon asks for the app window (no browser: a message box)", bool(box), True)
    if box:
        rig.xdo("windowactivate", "--sync", box[0])
        rig.xdo("key", "Return")
        wait_until(lambda: not mapped(box[0]), 5)

    # Idle: the resident memory of the process (Wine's own share included).
    try:
        with open(f"/proc/{rig.qolu.pid}/status") as f:
            rss = next((l.split()[1] for l in f if l.startswith("VmRSS:")), None)
        if rss:
            typing = "on" if rig.saved_settings().get("keysOn") else "off"
            print(f"resident memory at idle, typing {typing}: {int(rss) / 1024:.1f} MB (Wine process); "
                  f"qolu.exe is {os.path.getsize(os.path.join(rig.WIN, 'qolu.exe')) / 1e6:.1f} MB", flush=True)
    except OSError:
        pass

    # "Quit" removes the icon and ends the program with exit code 0.
    choose("Quit")
    try:
        code = rig.qolu.wait(15)
    except subprocess.TimeoutExpired:
        code = "still running"
    rig.check("'Quit' ends qolu.exe with exit code 0", code, 0)
    rig.check("... and its icon is gone (the notification area is hidden)", wait_until(lambda: not systray(), 5), True)
    return finish()


def finish():
    rig.stop(rig.qolu)
    rig.stop(rig.target)
    print(f"{rig.passed} passed, {rig.failed} failed", flush=True)
    return 0 if rig.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
