#!/usr/bin/env python3
"""The candidate strip of mobile typing under Wine, with the real qolu.exe (Kannada, mobile typing):
it shows at the target's caret with the candidates of /api/mobile in their order, never takes the
focus, a digit picks, Esc keeps the engine's text, Space takes the first as before, a Backspace
right after undoes that once, it never shows in a password edit, and with its setting off nothing
shows. tests/win/strip_watch.exe reports the strip's window and the target's caret; its lines are
timestamped on arrival, which gives the time from a key (XTest, no process per key) to the strip
on screen with its text: p50 and p99 are printed and never fail the run. Leaves a screenshot of
the strip in WORK/strip.png. Run by e2e_typing.sh: e2e_typing.sh WIN WORK tests/wine/strip_e2e.py"""
import ctypes, os, selectors, struct, subprocess, sys, threading, time, zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_typing as rig  # noqa: E402
from latency_e2e import XTest, pct  # noqa: E402

MOBILE = dict(lang="kn", engine="mobile")
WORDS = ["kannada", "namaskara", "mane", "huduga", "bengaluru", "nadi", "pustaka", "hesaru"]
FIRST_KEYS = "knmhbptsdgrlvjc"  # one-key words for the latency: each shows candidates
# The target's font: Wine's default one has no Kannada (the strip finds its own).
FONT = ("--font", "Noto Sans Kannada UI")


class Watch:
    """strip_watch.exe: every state it reports, with the perf_counter() of its arrival."""

    def __init__(self):
        self.p = subprocess.Popen([rig.WINE, os.path.join(rig.WIN, "tests", "win", "strip_watch.exe")],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        print(self.p.pid, file=rig.pidlog, flush=True)
        self.seen = []  # (time, state)
        self.lock = threading.Lock()
        self.ready = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()
        if not self.ready.wait(20):
            sys.exit("strip_watch.exe did not start")

    def read(self):
        for raw in self.p.stdout:
            t = time.perf_counter()
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if line == "ready":
                self.ready.set()
                continue
            f = line.split(" ", 11)
            if len(f) < 11:
                continue
            n = [int(x) for x in f[:11]]
            state = {"visible": n[0] == 1, "rect": n[1:5], "caret": n[5:9], "front": n[9] == 1,
                     "focus": n[10] == 1, "cands": (f[11] if len(f) > 11 else "").split("  ")}
            state["cands"] = [c.split(" ", 1)[1] for c in state["cands"] if " " in c]
            with self.lock:
                self.seen.append((t, state))

    def now(self):
        with self.lock:
            return self.seen[-1][1] if self.seen else None

    def since(self, t0):
        with self.lock:
            return [(t, s) for t, s in self.seen if t >= t0]

    def until(self, pred, t0, timeout=3.0):
        """(time, state) of the first state after t0 that pred accepts, or (None, latest state)."""
        end = time.perf_counter() + timeout
        while True:
            for t, s in self.since(t0):
                if pred(s):
                    return t, s
            if time.perf_counter() > end:
                return None, self.now()
            time.sleep(0.001)


def mobile(keys):
    """/api/mobile of the running qolu.exe: (the engine's text, the candidates)."""
    _, m = rig.api("/api/mobile", {"keys": keys, "lang": "kn"})
    return (m or {}).get("phon"), (m or {}).get("cands", [])[:8], bool(m and m.get("ready"))


def clear():
    """Escape empties the target; the first may go to a showing strip."""
    for _ in range(3):
        rig.xdo("key", "Escape")
        if rig.wait_for(lambda t: t == "", 0.7) == "":
            return


def settled(quiet=0.5, timeout=5.0):
    last, since, end = rig.read(), time.time(), time.time() + timeout
    while time.time() < end:
        time.sleep(0.02)
        t = rig.read()
        if t != last:
            last, since = t, time.time()
        elif time.time() - since >= quiet:
            break
    return last


def shown_for(watch, t0, cands, timeout=3.0):
    return watch.until(lambda s: s["visible"] and s["cands"] == cands, t0, timeout)


def hidden(watch, t0, timeout=2.0):
    return watch.until(lambda s: not s["visible"], t0, timeout)[0] is not None


def screenshot(path, box):
    """The screen inside box (left, top, right, bottom) as a PNG, through XGetImage."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetPixel.restype = ctypes.c_ulong
    x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    d = x.XOpenDisplay(os.environ["DISPLAY"].encode())
    left, top, right, bottom = box
    w, h = right - left, bottom - top
    img = x.XGetImage(d, x.XDefaultRootWindow(d), left, top, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        return False
    rows = bytearray()
    for yy in range(h):
        rows.append(0)
        for xx in range(w):
            p = x.XGetPixel(img, xx, yy)
            rows += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
    return True


def target_box():
    geo = dict(l.split("=") for l in rig.xdo("getwindowgeometry", "--shell", rig.target_wid).split())
    return int(geo["X"]), int(geo["Y"]), int(geo["X"]) + int(geo["WIDTH"]), int(geo["Y"]) + int(geo["HEIGHT"])


def at_caret(watch, words):
    """Each word's strip: its candidates in order, at the caret, and the target keeps the focus."""
    for i, keys in enumerate(words):
        forget()
        phon, cands, _ = mobile(keys)
        clear()
        t0 = time.perf_counter()
        rig.typed(keys)
        rig.wait_for(lambda t: t == phon, 3)
        t, s = shown_for(watch, t0, cands)
        rig.check(f"word {i + 1}: the strip shows the candidates of /api/mobile in order", s and s["cands"], cands)
        if not t:
            continue
        # Placed against the caret it saw when the last key came: below it, its left edge at the caret
        # (the caret moves on by the word's last letters at most while the strip is placed).
        time.sleep(0.2)
        s = watch.now()
        left, top, _, _ = s["rect"]
        cl, _, _, cb = s["caret"]
        if not rig.check(f"word {i + 1}: the strip is just below the caret and starts at it",
                         (0 <= top - cb <= 8, -60 <= left - cl <= 2), (True, True)):
            print(f"  strip at {s['rect']}, caret at {s['caret']}", flush=True)
        rig.check(f"word {i + 1}: the target keeps the foreground and the focus",
                  (s["front"], s["focus"], rig.xdo("getactivewindow") == rig.target_wid), (True, True, True))
        if i == 0:
            l, tp, r, b = target_box()
            sl, st, sr, sb = s["rect"]
            # The window manager's title bar is above the client area xdotool reports.
            box = (max(0, min(l, sl) - 10), max(0, min(tp, st) - 40), max(r, sr) + 10, max(b, sb) + 10)
            rig.check("a screenshot of the strip under Wine", screenshot(os.path.join(rig.WORK, "strip.png"), box),
                      True)


def forget():
    """Learnt words from the cases before are forgotten, so the ranking is the dictionary's."""
    time.sleep(0.2)  # a word kept at the last key is learnt a moment later
    status, _ = rig.api("/api/mobile/forget", {})
    return status == 200


def choices(watch):
    keys = "kannada"
    forget()
    phon, cands, _ = mobile(keys)
    if len(cands) < 2:
        rig.check("the test word has two candidates at least", len(cands) >= 2, True)
        return

    def typed_with_strip():
        """The keys typed with the strip up; what the target shows, the candidates, and when."""
        forget()
        _, now, _ = mobile(keys)
        clear()
        t0 = time.perf_counter()
        rig.typed(keys)
        shown_for(watch, t0, now)
        return settled(), now, time.perf_counter()

    # A digit puts that candidate in place of the word, and a Backspace right after takes it back.
    engine_text, cands, t1 = typed_with_strip()
    rig.check("while the strip shows, the target has the engine's text", engine_text, phon)
    rig.xdo("key", "2")
    rig.check("digit 2 puts the second candidate in place of the word", settled(), cands[1])
    rig.check("the strip hides after a pick", hidden(watch, t1), True)
    rig.xdo("key", "BackSpace")
    rig.check("a Backspace right after a pick brings back the engine's text", settled(), engine_text)

    # A pick that stays is learnt: the same keys show it first next time.
    engine_text, cands, t1 = typed_with_strip()
    picked = cands[2] if len(cands) > 2 else cands[1]
    rig.xdo("key", "3" if len(cands) > 2 else "2")
    rig.xdo("key", "space")
    rig.check("a pick followed by a space stays", settled(), picked + " ")
    time.sleep(0.3)
    clear()
    rig.typed(keys)
    settled()
    time.sleep(0.1)
    s = watch.now()
    rig.check("the word picked comes first for the same keys the next time",
              s["visible"] and s["cands"][:1], [picked])

    # Esc keeps the engine's text and hides the strip; the next Escape reaches the target again.
    engine_text, cands, t1 = typed_with_strip()
    rig.xdo("key", "Escape")
    rig.check("Esc keeps the engine's own text", settled(), engine_text)
    rig.check("Esc hides the strip", hidden(watch, t1), True)
    rig.xdo("key", "space")
    rig.check("after Esc the word ends as typed", settled(), engine_text + " ")

    # Space takes the first, as without the strip; a Backspace right after brings the engine's text
    # back, once: that word then ends as typed, and the next Backspace deletes as always.
    engine_text, cands, t1 = typed_with_strip()
    rig.xdo("key", "space")
    rig.check("Space puts the first candidate in place of the word", settled(), cands[0] + " ")
    rig.check("the word's end hides the strip", hidden(watch, t1), True)
    t2 = time.perf_counter()
    rig.xdo("key", "BackSpace")
    rig.check("a Backspace right after the replacement brings back the engine's text", settled(), engine_text)
    rig.check("the word brought back shows its candidates again", shown_for(watch, t2, cands)[0] is not None, True)
    rig.xdo("key", "space")
    rig.check("only once: the word brought back ends as typed", settled(), engine_text + " ")
    rig.xdo("key", "BackSpace")
    rig.check("only once: the next Backspace deletes the space", settled(), engine_text)


def hides(watch):
    """A click anywhere and typing switched off end the word, and so the strip."""
    keys = "kannada"
    forget()
    _, cands, _ = mobile(keys)
    clear()
    t0 = time.perf_counter()
    rig.typed(keys)
    shown_for(watch, t0, cands)
    l, t, r, b = target_box()
    t1 = time.perf_counter()
    # A click as a hand makes it, the button held a moment.
    rig.xdo("mousemove", str(l + 300), str(t + 200), "mousedown", "1")
    time.sleep(0.12)
    rig.xdo("mouseup", "1")
    rig.check("a click hides the strip", hidden(watch, t1), True)

    clear()
    t0 = time.perf_counter()
    rig.typed(keys)
    shown_for(watch, t0, cands)
    t1 = time.perf_counter()
    rig.xdo("key", "alt+shift+t")
    rig.check("typing switched off hides the strip", hidden(watch, t1), True)
    rig.xdo("key", "alt+shift+t")
    time.sleep(0.3)


def reg(*args):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    return subprocess.run([rig.WINE, "reg", *args], capture_output=True, text=True, env=env).returncode == 0


def strip_height(watch, keys):
    clear()
    t0 = time.perf_counter()
    rig.typed(keys)
    t, s = watch.until(lambda s: s["visible"], t0)
    settled()
    s = watch.now()
    return s["rect"][3] - s["rect"][1] if t and s["visible"] else None


def text_scale(watch):
    """The Windows text size (Accessibility, TextScaleFactor) enlarges the strip at its next showing."""
    key = r"HKCU\Software\Microsoft\Accessibility"
    normal = strip_height(watch, "mane")
    set_ok = reg("add", key, "/v", "TextScaleFactor", "/t", "REG_DWORD", "/d", "200", "/f")
    large = strip_height(watch, "mane")
    reg("delete", key, "/v", "TextScaleFactor", "/f")
    back = strip_height(watch, "mane")
    # The text doubles; the padding does not.
    rig.check("text size 200 %: the strip's text is about twice as high, and back at 100 %",
              (set_ok, bool(normal and large and 1.6 <= large / normal <= 2.2), back == normal), (True, True, True))
    if normal and large:
        print(f"  strip height {normal} px at 100 %, {large} px at 200 %", flush=True)


def excluded(watch):
    _, before = rig.api("/api/opts")
    names = (before or {}).get("exclude", [])
    status, o = rig.api("/api/opts", {"exclude": names + ["target_edit.exe"]})
    rig.check("/api/opts puts the target on the exclusion list", (status, "target_edit.exe" in (o or {}).get(
        "exclude", [])), (200, True))
    clear()
    t0 = time.perf_counter()
    rig.typed("kannada")
    rig.check("excluded program: the keys arrive unchanged", settled(), "kannada")
    rig.check("excluded program: the strip never shows", any(s["visible"] for _, s in watch.since(t0)), False)
    rig.api("/api/opts", {"exclude": names})


def password(watch):
    rig.start_target(None, "--password", *FONT)
    t0 = time.perf_counter()
    rig.typed("kannada")
    rig.check("password edit: the keys arrive unchanged", settled(), "kannada")
    rig.check("password edit: the strip never shows", any(s["visible"] for _, s in watch.since(t0)), False)
    rig.start_target(None, *FONT)


def switched_off(watch):
    keys = "kannada"
    forget()
    _, cands, _ = mobile(keys)
    status, o = rig.api("/api/opts", {"showStrip": False})
    rig.check("/api/opts turns the strip off", (status, o and o.get("showStrip")), (200, False))
    clear()
    t0 = time.perf_counter()
    rig.typed(keys)
    rig.xdo("key", "space")
    rig.check("strip off: Space still takes the first candidate", settled(), cands[0] + " ")
    rig.check("strip off: nothing shows", any(s["visible"] for _, s in watch.since(t0)), False)
    rig.check("strip off: saved", rig.saved_settings().get("showStrip"), False)
    rig.api("/api/opts", {"showStrip": True})


def latency(watch, n=40):
    """ms from a key (XTest) to the strip on screen with the candidates of the new word."""
    xt = XTest()
    ms, text_ms = [], []
    clear()
    for i in range(n):
        key = FIRST_KEYS[i % len(FIRST_KEYS)]
        # The caret where the last word's end left it, so that its move shows the new letter.
        time.sleep(0.05)
        caret = watch.now()["caret"]
        t0 = time.perf_counter()
        xt.key(key)
        t, _ = watch.until(lambda s: s["visible"] and s["cands"] != [], t0, 3)
        if t is None:
            return None
        ms.append((t - t0) * 1000)
        # The caret moves on when the letter is in the target: the time to the text, for comparison.
        moved, _ = watch.until(lambda s: s["caret"] != caret, t0, 1)
        if moved:
            text_ms.append((moved - t0) * 1000)
        t1 = time.perf_counter()
        xt.key("Return" if i % 10 == 9 else "space")
        if not hidden(watch, t1):
            return None
    if text_ms:
        print(f"key (XTest) to the letter in the target (its caret moved), {len(text_ms)} words: "
              f"p50 {pct(text_ms, 0.5):.1f} ms p99 {pct(text_ms, 0.99):.1f} ms", flush=True)
    return ms


def main():
    for exe in ("strip_watch.exe",):
        if not os.path.exists(os.path.join(rig.WIN, "tests", "win", exe)):
            sys.exit(f"tests/win/{exe} is missing: build the windows preset first")
    rig.start_target(None, *FONT)
    rig.start_qolu(**MOBILE)
    if not rig.check("qolu.exe hook up and typing on (kn mobile)", rig.hook_ready(), True):
        return rig.finish()
    end = time.time() + 60
    while not mobile("kannada")[2] and time.time() < end:
        time.sleep(0.5)
    if not rig.check("the Kannada dictionary index is ready", mobile("kannada")[2], True):
        return rig.finish()
    clear()
    forget()
    _, cands, _ = mobile("kannada")
    best = rig.cli(["suggest", "--lang", "kn", "--max", "8", "--no-learnt"], ["kannada"])[0].split("\t")
    rig.check("qolu-cli suggest ranks as the running program does", best, cands)
    watch = Watch()
    at_caret(watch, WORDS)
    choices(watch)
    hides(watch)
    switched_off(watch)
    text_scale(watch)
    excluded(watch)
    password(watch)
    rig.focus()
    ms = latency(watch)
    rig.check("the strip shows for every one of the timed keys", ms is not None, True)
    if ms:
        print(f"key (XTest) to the strip on screen with its candidates, {len(ms)} words: p50 {pct(ms, 0.5):.1f} ms "
              f"p99 {pct(ms, 0.99):.1f} ms", flush=True)
    rig.stop(watch.p)
    return rig.finish()


if __name__ == "__main__":
    rig.started = time.perf_counter()
    sys.exit(main())
