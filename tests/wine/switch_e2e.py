#!/usr/bin/env python3
"""The on-screen switch of the real qolu.exe under Wine, run by e2e_typing.sh as its driver:
  bash tests/wine/e2e_typing.sh WINDOWS_BUILD_DIR WORK_DIR tests/wine/switch_e2e.py
Finds the switch window, reads its pixels from the X screen, clicks and drags it with xdotool and
reads what qolu.exe saved in settings.json. Environment and fd 4 as for e2e_typing.py."""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_typing as rig  # noqa: E402  (its helpers; its main is guarded)

GREEN, AMBER, GREY = 0x16A34A, 0xD97706, 0x373C48
WHITE, GREEN_HALO, AMBER_HALO, GREY_KNOB = 0xFFFFFF, 0x86EFAC, 0xFDBA74, 0x969EAC
GREY_LABEL = 0xCBD2DE


# ---- the X screen, read through libX11 (no screenshot tool is needed) ----
class Screen:
    def __init__(self):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x

    def grab(self, left, top, width, height):
        """The screen's pixels as a dict-like function (x, y) -> 0xRRGGBB, in screen coordinates."""
        d = self.x.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not d:
            sys.exit("cannot open the X display")
        try:
            img = self.x.XGetImage(d, self.x.XDefaultRootWindow(d), left, top, width, height, 0xFFFFFFFF, 2)
            if not img:
                sys.exit("XGetImage failed")
            px = {(left + i, top + j): self.x.XGetPixel(img, i, j) & 0xFFFFFF
                  for j in range(height) for i in range(width)}
            self.x.XDestroyImage(img)
            return px
        finally:
            self.x.XCloseDisplay(d)


screen = Screen()


def rgb(c):
    return f"{c:06X}"


def near(got, want, tol=10):
    return all(abs(((got >> s) & 255) - ((want >> s) & 255)) <= tol for s in (16, 8, 0))


# ---- qolu.exe with the switch ----
def write_settings(on=True, lang="kn", mode="unicode", hide=False, pos=None):
    s = {"keysOn": on, "keysLang": lang, "trayHint": True, "hideSwitch": hide, "autoOn": False,
         "switchX": pos[0] if pos else 0, "switchY": pos[1] if pos else 0, "hasPos": pos is not None,
         "fontsDone2": True, "defaultLang": "", "keysMode": mode, "engine": "classic"}
    with open(os.path.join(rig.DATADIR, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(s, f, indent=1)


qolu = None


def start_qolu(**settings):
    global qolu
    rig.stop(qolu)
    write_settings(**settings)
    qolu = rig.start(os.path.join(rig.WIN, "qolu.exe"), "--hidden")
    for _ in range(300):
        if find_window("^QOLU by Vant Sila$", visible=False):
            break
        if qolu.poll() is not None:
            sys.exit(f"qolu.exe ended at start with code {qolu.returncode}")
        time.sleep(0.05)
    else:
        sys.exit("the tray window of qolu.exe did not appear")


def find_window(name, visible=True):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--pid", str(qolu.pid), "--name", name]
    r = subprocess.run(args, capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


def geometry(wid):
    g = dict(line.split("=") for line in rig.xdo("getwindowgeometry", "--shell", wid).split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def wait_switch(timeout=10.0, size=None):
    """The switch window once it is shown at its real size (its first drawing sizes it)."""
    end = time.time() + timeout
    while time.time() < end:
        wid = find_window("^QOLU switch$")
        if wid:
            g = geometry(wid)
            if (size and g[2:] == size) or (not size and g[2] > 10):
                time.sleep(0.3)
                return wid, geometry(wid)
        time.sleep(0.1)
    return None, None


def wait_saved(pred, timeout=5.0):
    """settings.json once pred holds for it (or as it is at the end of the wait)."""
    end = time.time() + timeout
    while True:
        try:
            saved = rig.saved_settings()
        except (OSError, ValueError):  # caught between the write and the rename
            saved = None
        if saved is not None and (pred(saved) or time.time() > end):
            return saved
        if time.time() > end:
            return {}
        time.sleep(0.05)


def visible_windows():
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(qolu.pid), "--name", ""],
                       capture_output=True, text=True)
    return set(r.stdout.split())


def wait_menu(known, timeout=5.0):
    """A window of qolu.exe that showed up besides `known`: the popup menu."""
    end = time.time() + timeout
    while time.time() < end:
        new = visible_windows() - known
        if new:
            time.sleep(0.3)
            wid = new.pop()
            return wid, geometry(wid)
        time.sleep(0.05)
    return None, None


def gone(wid, timeout=3.0):
    end = time.time() + timeout
    while time.time() < end:
        if wid not in visible_windows():
            return True
        time.sleep(0.05)
    return False


def click_at(x, y, button="1"):
    rig.xdo("mousemove", str(x), str(y))
    time.sleep(0.1)
    rig.xdo("click", button)


def press_move_release(x, y, steps):
    """Left button down at (x, y), the cursor through each offset of steps, then up."""
    rig.xdo("mousemove", str(x), str(y))
    time.sleep(0.1)
    rig.xdo("mousedown", "1")
    time.sleep(0.1)
    for dx, dy in steps:
        rig.xdo("mousemove", str(x + dx), str(y + dy))
        time.sleep(0.05)
    time.sleep(0.1)
    rig.xdo("mouseup", "1")


class Look:
    """Where to sample a switch of width w (132, 165 or 198) at scale s, from its top-left corner."""

    def __init__(self, w):
        s = w / 132
        self.s = s
        m = 3 * s
        bw, bh = w - 2 * m, int(48 * s + 0.5) - 2 * m - s
        kd = bh - 10 * s
        self.ky, self.kd = m + 5 * s, kd
        self.kx_on, self.kx_off = m + bw - 5 * s - kd, m + 5 * s
        self.mid = int(m + bh / 2)
        self.m, self.bw, self.bh = m, bw, bh


def sample(x, y, w, h, on, label_colour, knob_colour):
    """Colours at the body, the knob, the halo and a corner; how many pixels of the label's box
    are in the label's colour, and how many of the knob are not in the knob's (its glyph and arrow:
    Wine's fonts in GDI+'s reach have no Kannada, so the glyph is the font's empty-glyph box)."""
    lk = Look(w)
    px = screen.grab(x, y, w, h)
    kx = lk.kx_on if on else lk.kx_off
    at = lambda dx, dy: px[(x + int(dx), y + int(dy))]
    body = at(lk.m + 6 * lk.s, lk.mid) if on else at(lk.m + lk.bw - 6 * lk.s, lk.mid)
    knob = at(kx + 4 * lk.s, lk.ky + lk.kd / 2)
    halo = at(kx - 1.5 * lk.s, lk.ky + lk.kd / 2)
    corner = at(1, 1)
    # The label's box, kept clear of the knob and its halo.
    x0, x1 = (lk.m, kx - 3 * lk.s) if on else (kx + lk.kd + 3 * lk.s, lk.m + lk.bw)
    label = sum(1 for i in range(int(x0), int(x1)) for j in range(int(lk.m), int(lk.m + lk.bh))
                if near(at(i, j), label_colour, 40))
    r = lk.kd / 2 - 1
    cx, cy = kx + lk.kd / 2, lk.ky + lk.kd / 2
    glyph = sum(1 for i in range(int(kx), int(kx + lk.kd)) for j in range(int(lk.ky), int(lk.ky + lk.kd))
                if (i + 0.5 - cx) ** 2 + (j + 0.5 - cy) ** 2 < r * r and not near(at(i, j), knob_colour, 40))
    return {"body": body, "knob": knob, "halo": halo, "corner": corner, "label": label, "glyph": glyph}


def premultiplied(c, alpha):
    """What Wine shows for a half-transparent pixel without a compositor: the stored colour."""
    return sum((((c >> sh) & 255) * alpha // 255) << sh for sh in (16, 8, 0))


def blended(c, alpha, behind):
    """What a compositing manager shows for a pixel of colour c and this alpha over behind."""
    return sum(round((((c >> sh) & 255) * alpha + ((behind >> sh) & 255) * (255 - alpha)) / 255) << sh
               for sh in (16, 8, 0))


def check_colours(name, x, y, w, h, on, body, knob, halo, label, behind):
    got = sample(x, y, w, h, on, label, knob)
    print(f"  {name}: pixels body {rgb(got['body'])} knob {rgb(got['knob'])} halo {rgb(got['halo'])} "
          f"corner {rgb(got['corner'])}; {got['label']} pixels in the label's colour, {got['glyph']} on the knob "
          "not in its colour", flush=True)
    rig.check(f"{name}: body, knob and halo colours",
              (near(got["body"], body), near(got["knob"], knob), halo is None or near(got["halo"], halo)),
              (True, True, True))
    rig.check(f"{name}: the transparent corner shows the window behind", near(got["corner"], behind), True)
    area = (w / 132) ** 2
    rig.check(f"{name}: label and knob glyph drawn", (got["label"] > 30 * area, got["glyph"] > 10 * area), (True, True))


def restart(**settings):
    start_qolu(**settings)
    wid, g = wait_switch()
    if not wid:
        rig.check("the switch appears", None, "a window")
    return wid, g


def reg(*args):
    return subprocess.run([rig.WINE, "reg", *args], capture_output=True, text=True, timeout=60)


DPI_KEY = "HKCU\\Control Panel\\Desktop"


def saved_dpi():
    """The prefix's own LogPixels value, or None when it has none."""
    r = reg("query", DPI_KEY, "/v", "LogPixels")
    for line in r.stdout.splitlines():
        parts = line.split()
        if parts[:2] == ["LogPixels", "REG_DWORD"]:
            return int(parts[2], 16)
    return None


def at_dpi(dpi):
    """The prefix's screen DPI for the programs started from now on (None: the prefix's default)."""
    if dpi:
        reg("add", DPI_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    else:
        reg("delete", DPI_KEY, "/v", "LogPixels", "/f")


def main():
    rig.start_target()

    # Typing on in Kannada with Unicode output, no saved place.
    wid, g = restart(on=True)
    if not wid:
        return finish()
    x, y, w, h = g
    rig.check("no saved place: 132 x 48 at the bottom right, 18 pixels from the edges", g,
              (1280 - 132 - 18, 800 - 48 - 18, 132, 48))
    # The target window behind the switch: transparent parts must show it.
    rig.xdo("windowmove", rig.target_wid, str(x - 300), str(y - 150))
    time.sleep(0.5)
    rig.focus()
    check_colours("on, Unicode", x, y, w, h, True, GREEN, WHITE, GREEN_HALO, WHITE, WHITE)

    lk = Look(w)
    label_on = (x + int(lk.m + 20), y + lk.mid)
    click_at(*label_on)
    saved = wait_saved(lambda s: s["keysOn"] is False)
    rig.check("a click on the label switches typing off (saved)", saved.get("keysOn"), False)
    time.sleep(0.5)
    active = rig.xdo("getactivewindow")
    rig.check("the click leaves the target window active", active, rig.target_wid)
    check_colours("off", x, y, w, h, False, premultiplied(GREY, 0xF0), GREY_KNOB, None, GREY_LABEL, WHITE)

    label_off = (x + int(lk.m + lk.bw - 20), y + lk.mid)
    press_move_release(*label_off, [(3, 0), (3, 4), (0, 5)])
    saved = wait_saved(lambda s: s["keysOn"] is True)
    rig.check("a press and a move of 5 pixels is a click: typing on again", saved.get("keysOn"), True)
    time.sleep(0.5)
    check_colours("on again", x, y, w, h, True, GREEN, WHITE, GREEN_HALO, WHITE, WHITE)

    # The knob: the language menu, and no toggle.
    known = visible_windows()
    click_at(x + int(lk.kx_on + lk.kd / 2), y + int(lk.ky + lk.kd / 2))
    menu, mg = wait_menu(known)
    rig.check("a click on the knob opens a menu", menu is not None, True)
    if menu:
        row = (mg[3] - 6) / 20  # twenty languages, a few pixels of frame
        click_at(mg[0] + 40, int(mg[1] + 3 + row * 3.5))  # the fourth: Tamil
        saved = wait_saved(lambda s: s["keysLang"] == "ta")
        rig.check("the knob's menu has twenty rows and its fourth chooses Tamil, typing kept on",
                  (saved.get("keysLang"), saved.get("keysOn"), gone(menu)), ("ta", True, True))
        lang_menu_height = mg[3]

        # The right button: the tray's menu, shorter than the language menu.
        known = visible_windows()
        click_at(*label_on, button="3")
        tray, tg = wait_menu(known)
        rig.check("a right click opens the tray menu (shorter than the language menu)",
                  tray is not None and tg[3] < lang_menu_height, True)
        if tray:
            click_at(5, 5)  # on the bare desktop: the menu closes and chooses nothing
            rig.check("the tray menu closes on a click elsewhere", gone(tray), True)
        rig.check("neither menu toggled typing", rig.saved_settings().get("keysOn"), True)

    # A drag moves the switch and saves the place; it does not toggle.
    press_move_release(*label_on, [(-10, -5), (-100, -80), (-400, -300)])
    saved = wait_saved(lambda s: s["hasPos"])
    rig.check("a drag saves the new place, typing kept on",
              (saved.get("switchX"), saved.get("switchY"), saved.get("hasPos"), saved.get("keysOn")),
              (x - 400, y - 300, True, True))
    rig.check("the switch is where it was dragged", geometry(wid), (x - 400, y - 300, w, h))

    # The saved place survives a restart (the file as qolu.exe left it).
    rig.stop(qolu)
    with open(os.path.join(rig.DATADIR, "settings.json"), encoding="utf-8") as f:
        kept = json.load(f)
    wid, g = restart(on=True, lang=kept["keysLang"], pos=(kept["switchX"], kept["switchY"]))
    rig.check("restarted: the switch at its saved place", g and g[:2], (x - 400, y - 300))

    # A saved place no longer on the desktop: the bottom right, and the saved values stay.
    wid, g = restart(on=True, pos=(5000, 300))
    rig.check("a saved place off the desktop: the bottom right", g, (x, y, w, h))
    if wid:
        click_at(*label_on)
        saved = wait_saved(lambda s: s["keysOn"] is False)
        rig.check("after a toggle the off-screen place is still saved",
                  (saved.get("keysOn"), saved.get("switchX"), saved.get("switchY"), saved.get("hasPos")),
                  (False, 5000, 300, True))

    # Legacy output: amber.
    wid, g = restart(on=True, mode="legacy")
    if wid:
        check_colours("on, legacy Kannada", *g, True, AMBER, WHITE, AMBER_HALO, WHITE, WHITE)

    # Hidden by the option; shown and hidden again through the local API, as a page does.
    start_qolu(on=True, hide=True)
    time.sleep(2)
    rig.check("hideSwitch: no switch", find_window("^QOLU switch$"), None)
    status, _ = rig.api("/api/opts", {"showSwitch": True})
    wid, g = wait_switch()
    rig.check("showSwitch set by the page: the switch appears", (status, g), (200, (x, y, w, h)))
    rig.api("/api/opts", {"showSwitch": False})
    rig.check("showSwitch cleared: the switch hides", wid is not None and gone(wid), True)
    rig.check("the option was saved", wait_saved(lambda s: s["hideSwitch"]).get("hideSwitch"), True)

    # Other screen DPIs: the size and the margin follow. The prefix is shared with the other
    # rigs, so its own value is put back.
    before = saved_dpi()
    try:
        for dpi, size in ((120, (165, 60)), (144, (198, 72))):
            rig.stop(qolu)
            at_dpi(dpi)
            start_qolu(on=False)
            wid, g = wait_switch(size=size)
            margin = int(18 * dpi / 96 + 0.5)
            rig.check(f"{dpi} dpi: {size[0]} x {size[1]} at the bottom right, {margin} pixels from the edges", g,
                      (1280 - size[0] - margin, 800 - size[1] - margin, *size))
            if wid:
                check_colours(f"{dpi} dpi, off", *g, False, premultiplied(GREY, 0xF0), GREY_KNOB, None, GREY_LABEL,
                              WHITE)
    finally:
        rig.stop(qolu)
        at_dpi(before)

    # With a compositing manager, as on a Windows desktop, the half-transparent body is blended
    # with the window behind it.
    if shutil.which("xcompmgr"):
        comp = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(comp.pid, file=rig.pidlog, flush=True)
        try:
            time.sleep(1)
            start_qolu(on=False)
            wid, g = wait_switch()
            if wid:
                rig.xdo("windowmove", rig.target_wid, str(g[0] - 300), str(g[1] - 150))
                time.sleep(0.5)
                rig.focus()
                check_colours("off, composited", *g, False, blended(GREY, 0xF0, WHITE), GREY_KNOB, None, GREY_LABEL,
                              WHITE)
        finally:
            rig.stop(qolu)
            comp.terminate()
            comp.wait(5)
    else:
        print("  no xcompmgr: the composited case is left out", flush=True)
    return finish()


def finish():
    rig.stop(qolu)
    rig.stop(rig.target)
    print(f"{rig.passed} passed, {rig.failed} failed", flush=True)
    return 0 if rig.failed == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        rig.stop(qolu)
