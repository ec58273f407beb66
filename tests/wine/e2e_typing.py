#!/usr/bin/env python3
"""The cases of e2e_typing.sh: starts qolu.exe with a settings file per group of cases, types into
target_edit.exe with xdotool and compares the edit control's text with the engine's text (from
qolu-cli.exe in the same prefix). Environment: WINE, QOLU_WIN, QOLU_WORK, QOLU_DATADIR, DISPLAY,
WINEPREFIX; fd 4 takes the id of every process started, one a line."""
import json, os, random, subprocess, sys, time

WINE = os.environ["WINE"]
WIN = os.environ["QOLU_WIN"]
WORK = os.environ["QOLU_WORK"]
DATADIR = os.environ["QOLU_DATADIR"]
OUT = os.path.join(WORK, "edit.txt")
pidlog = os.fdopen(4, "w")
passed = failed = 0


def winpath(p):
    return "Z:" + p.replace("/", "\\")


def start(*args):
    p = subprocess.Popen([WINE, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(p.pid, file=pidlog, flush=True)
    return p


def stop(p):
    if p and p.poll() is None:
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def cli(args, lines):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    r = subprocess.run([WINE, os.path.join(WIN, "qolu-cli.exe"), *args], input="\n".join(lines) + "\n",
                       capture_output=True, text=True, encoding="utf-8", env=env, check=True)
    return r.stdout.replace("\r\n", "\n").split("\n")[: len(lines)]


def translit(words, lang, engine="classic"):
    return cli(["translit", "--lang", lang, "--engine", engine], words)


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout.strip()


def read():
    try:
        with open(OUT, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def wait_for(pred, timeout=5.0):
    end = time.time() + timeout
    while True:
        t = read()
        if t is not None and pred(t):
            return t
        if time.time() > end:
            return t
        time.sleep(0.002)


def check(name, got, want):
    global passed, failed
    ok = got == want
    passed += ok
    failed += not ok
    print(f"{'PASS' if ok else 'FAIL'} {name}" + ("" if ok else f": got {got!r}, want {want!r}"), flush=True)
    return ok


def write_settings(on=True, lang="kn", engine="classic", mode="unicode"):
    s = {"keysOn": on, "keysLang": lang, "trayHint": True, "hideSwitch": True, "autoOn": False,
         "switchX": 0, "switchY": 0, "hasPos": False, "fontsDone2": True, "defaultLang": "",
         "keysMode": mode, "engine": engine}
    with open(os.path.join(DATADIR, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(s, f, indent=1)


def saved_settings():
    with open(os.path.join(DATADIR, "settings.json"), encoding="utf-8") as f:
        return json.load(f)


target = None
target_wid = None


def start_target(exe=None):
    global target, target_wid
    stop(target)
    if os.path.exists(OUT):
        os.remove(OUT)
    target = start(exe or os.path.join(WIN, "tests", "win", "target_edit.exe"), winpath(OUT))
    for _ in range(200):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^QOLU Target$"], capture_output=True,
                           text=True)
        if r.stdout.split() and read() is not None:
            target_wid = r.stdout.split()[0]
            break
        time.sleep(0.05)
    else:
        sys.exit("the target window did not appear")
    focus()


def focus():
    xdo("windowactivate", "--sync", target_wid)
    time.sleep(0.2)


def clear():
    xdo("key", "Escape")
    wait_for(lambda t: t == "", 3)


def typed(keys, delay=30):
    xdo("type", "--delay", str(delay), keys)


def hook_ready(timeout=20.0):
    """Presses "a" until it no longer arrives as a Latin letter: the hook is in and typing is on."""
    end = time.time() + timeout
    while time.time() < end:
        clear()
        xdo("key", "a")
        t = wait_for(lambda t: t != "", 1)
        if t and t != "a":
            clear()
            return True
        time.sleep(0.3)
    return False


qolu = None


def start_qolu(**settings):
    global qolu
    stop(qolu)
    write_settings(**settings)
    qolu = start(os.path.join(WIN, "qolu.exe"), "--hidden")
    focus()


def latency(key, n=40):
    """Milliseconds from the start of `xdotool key` to the changed text in the file."""
    clear()
    ms = []
    for i in range(n):
        before = read()
        t0 = time.perf_counter()
        xdo("key", key)
        got = wait_for(lambda t: t != before, 3)
        ms.append((time.perf_counter() - t0) * 1000)
        if got == before:
            return None
        if i % 5 == 4:
            b = read()
            xdo("key", "space")
            wait_for(lambda t: t != b, 3)
    ms.sort()
    return ms[len(ms) // 2], ms[min(len(ms) - 1, int(len(ms) * 0.99))]


def main():
    start_target()

    # Kannada, classic layout.
    start_qolu(lang="kn", engine="classic")
    if not check("qolu.exe hook up and typing on (kn classic)", hook_ready(), True):
        return finish()
    clear(); typed("knfnwa ")
    check("kn classic 'knfnwa '", wait_for(lambda t: t == "ಕನ್ನಡ "), "ಕನ್ನಡ ")

    [want] = translit(["knfwa"], "kn")
    clear(); typed("knfn"); xdo("key", "BackSpace"); typed("wa")
    check("kn classic Backspace inside a word (knfn, BackSpace, wa)", wait_for(lambda t: t == want), want)

    a, b = translit(["knf", "nwa"], "kn")
    clear(); typed("knf"); xdo("key", "ctrl+a"); typed("nwa")
    check("Ctrl+A mid-word starts a new word over the selection", wait_for(lambda t: t == b), b)

    clear(); typed("knf")
    wait_for(lambda t: t == a)
    geo = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", target_wid).split())
    xdo("mousemove", str(int(geo["X"]) + 300), str(int(geo["Y"]) + 200), "click", "1")
    typed("nwa")
    check("a mouse click starts a new word", wait_for(lambda t: t == a + b), a + b)

    # Scroll Lock is not driven here: Wine's X11 driver puts the Scroll Lock toggle back to X's
    # state on the next key, and Xvfb keeps no Scroll Lock state, so every press is undone. The
    # key handler's Scroll Lock message is covered by the native key-handler tests.
    clear(); xdo("key", "alt+shift+t"); time.sleep(0.3); typed("knfnwa ")
    check("Alt+Shift+T turns typing off", wait_for(lambda t: t == "knfnwa "), "knfnwa ")
    check("the switch-off was saved", saved_settings().get("keysOn"), False)
    clear(); xdo("key", "alt+shift+t"); time.sleep(0.3); typed("knfnwa ")
    check("Alt+Shift+T turns typing on again", wait_for(lambda t: t == "ಕನ್ನಡ "), "ಕನ್ನಡ ")

    rnd = random.Random(7)
    words = ["".join(rnd.choice("abcdefghijklmnoprstuvwy") for _ in range(rnd.randint(2, 7))) for _ in range(45)]
    keys = " ".join(words) + " "
    want = " ".join(translit(words, "kn")) + " "
    clear(); typed(keys, delay=5)
    check(f"fast typing: {len(keys)} keys 5 ms apart, nothing lost or reordered",
          wait_for(lambda t: t == want, 15), want)

    on = latency("k")
    xdo("key", "alt+shift+t"); time.sleep(0.3)
    off = latency("k")
    xdo("key", "alt+shift+t"); time.sleep(0.3)
    if on and off:
        print(f"key press to text in the target (includes starting xdotool): typing on p50 {on[0]:.1f} ms "
              f"p99 {on[1]:.1f} ms; typing off (Latin, baseline) p50 {off[0]:.1f} ms p99 {off[1]:.1f} ms; "
              f"p50 ratio {on[0] / off[0]:.2f}", flush=True)

    # Typing off in the file: the hot key must turn it on (it would turn it off if the file were ignored).
    start_qolu(on=False, lang="kn", engine="classic")
    xdo("key", "alt+shift+t")
    check("settings keysOn false: the first Alt+Shift+T turns typing on", hook_ready(), True)
    xdo("key", "alt+shift+t"); time.sleep(0.3)
    clear(); typed("knfnwa ")
    check("typing off gives Latin", wait_for(lambda t: t == "knfnwa "), "knfnwa ")

    for lang, engine, mode, word, want in [
        ("kn", "phonetic", "unicode", "namaskaara", "ನಮಸ್ಕಾರ"),
        ("ru", "classic", "unicode", "privet", "привет"),
        ("ta", "classic", "unicode", "vanakkam", None),
        ("kn", "classic", "legacy", "knfnwa", None),
    ]:
        if want is None:
            [want] = translit([word], lang, engine)
            if mode == "legacy":
                [want] = cli(["legacy", "--script", "kn", "--to", "legacy"], [want])
        start_qolu(lang=lang, engine=engine, mode=mode)
        name = f"{lang} {engine} {mode} {word!r}"
        if not check(f"{name}: hook up", hook_ready(), True):
            continue
        clear(); typed(word + " ")
        check(name, wait_for(lambda t: t == want + " "), want + " ")

    return finish()


def finish():
    stop(qolu)
    stop(target)
    print(f"{passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
