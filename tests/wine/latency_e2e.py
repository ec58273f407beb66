#!/usr/bin/env python3
"""Benchmark: milliseconds from a key press to the changed text in Wine's notepad, typing on
(Kannada classic) against typing off, in one run. The key goes straight in through XTest
(libXtst through ctypes, no process per key); tests/win/text_watch.exe reads notepad's text
length as fast as notepad answers and writes each new length to a pipe, where its arrival is
timestamped. A key counts as arrived when the length is the whole retyped word's. Prints p50 and
p99 of both, their difference and ratio; the numbers never fail the run, only a key whose text
never arrives does. Run by e2e_typing.sh: e2e_typing.sh WIN WORK tests/wine/latency_e2e.py"""
import ctypes, ctypes.util, os, selectors, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_typing as rig  # noqa: E402

KEYS = 150  # per block; two blocks each of typing on and typing off, interleaved


class XTest:
    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.t = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.d:
            sys.exit("cannot open the display")

    def key(self, name):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.d, code, 1, 0)
        self.t.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x.XFlush(self.d)


class Watch:
    """text_watch.exe on notepad: the latest length, and the time a given length was seen."""

    def __init__(self):
        self.p = subprocess.Popen([rig.WINE, os.path.join(rig.WIN, "tests", "win", "text_watch.exe"), "Notepad"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        print(self.p.pid, file=rig.pidlog, flush=True)
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.p.stdout, selectors.EVENT_READ)
        self.buf = b""
        self.length = None
        if self.line(20) != "ready":
            sys.exit("text_watch.exe did not find notepad's edit control")

    def line(self, timeout):
        end = time.perf_counter() + timeout
        while b"\n" not in self.buf:
            left = end - time.perf_counter()
            if left <= 0 or not self.sel.select(left):
                return None
            chunk = os.read(self.p.stdout.fileno(), 4096)
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode().strip()

    def until(self, length, timeout=3.0):
        """perf_counter() when the length was first seen, or None."""
        end = time.perf_counter() + timeout
        while self.length != length:
            got = self.line(max(0.0, end - time.perf_counter()))
            if got is None:
                return None
            self.length = int(got)
        return time.perf_counter()


def block(xt, watch, grow):
    """KEYS presses of "k", each its own word; ms from the press to the whole word's text."""
    ms = []
    for i in range(KEYS):
        start = watch.length
        t0 = time.perf_counter()
        xt.key("k")
        t1 = watch.until(start + grow)
        if t1 is None:
            return None
        ms.append((t1 - t0) * 1000)
        # The word ends; a new line now and then keeps notepad's lines short.
        xt.key("Return" if i % 10 == 9 else "space")
        if watch.until(start + grow + (2 if i % 10 == 9 else 1)) is None:
            return None
    return ms


def pct(ms, p):
    ms = sorted(ms)
    return ms[min(len(ms) - 1, int(len(ms) * p))]


def main():
    rig.start_target()
    rig.start_qolu(lang="kn", engine="classic")
    if not rig.check("qolu.exe hook up and typing on (kn classic)", rig.hook_ready(), True):
        return rig.finish()
    rig.stop(rig.target)
    [k] = rig.translit(["k"], "kn")
    grow = len(k.encode("utf-16-le")) // 2
    pad = rig.start("notepad")
    for _ in range(200):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "notepad"], capture_output=True, text=True)
        if r.stdout.split():
            break
        time.sleep(0.1)
    else:
        rig.check("notepad's window appears", False, True)
        return rig.finish()
    rig.xdo("windowactivate", "--sync", r.stdout.split()[0])
    time.sleep(0.5)
    xt, watch = XTest(), Watch()
    watch.until(0)
    on, off = [], []
    for _ in range(2):
        for typing_on, into, g in ((True, on, grow), (False, off, 1)):
            if not typing_on:
                rig.xdo("key", "alt+shift+t"); time.sleep(0.3)
            ms = block(xt, watch, g)
            if not typing_on:
                rig.xdo("key", "alt+shift+t"); time.sleep(0.3)
            if not rig.check(f"latency: every key's text arrives in notepad (typing {'on' if typing_on else 'off'})",
                             ms is not None, True):
                rig.stop(watch.p); rig.stop(pad)
                return rig.finish()
            into.extend(ms)
    p50 = (pct(on, 0.5), pct(off, 0.5))
    p99 = (pct(on, 0.99), pct(off, 0.99))
    print(f"key press (XTest) to text in notepad, {len(on)} keys each: typing on p50 {p50[0]:.2f} ms p99 "
          f"{p99[0]:.2f} ms; typing off p50 {p50[1]:.2f} ms p99 {p99[1]:.2f} ms", flush=True)
    print(f"typing on adds p50 {p50[0] - p50[1]:+.2f} ms (target at most +3), p99 {p99[0] - p99[1]:+.2f} ms "
          f"(target at most +10); p50 ratio {p50[0] / p50[1]:.2f}, p99 ratio {p99[0] / p99[1]:.2f}", flush=True)
    rig.stop(watch.p)
    rig.stop(pad)
    return rig.finish()


if __name__ == "__main__":
    rig.started = time.perf_counter()
    sys.exit(main())
