#!/usr/bin/env python3
"""The cases of e2e_typing.sh: starts qolu.exe with a settings file per group of cases, types into
target_edit.exe with xdotool and compares the edit control's text with the engine's text (from
qolu-cli.exe in the same prefix). Environment: WINE, QOLU_WIN, QOLU_WORK, QOLU_DATADIR, DISPLAY,
WINEPREFIX; fd 4 takes the id of every process started, one a line."""
import json, os, random, shutil, subprocess, sys, time, urllib.request

WINE = os.environ["WINE"]
WIN = os.environ["QOLU_WIN"]
WORK = os.environ["QOLU_WORK"]
DATADIR = os.environ["QOLU_DATADIR"]
PREFIX = os.environ["WINEPREFIX"]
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


def legacy_kn(texts):
    return cli(["legacy", "--script", "kn", "--to", "legacy"], texts)


def best_words(words, lang):
    """The first dictionary candidate of each loosely typed word."""
    return [line.split("\t")[0] for line in cli(["suggest", "--lang", lang, "--max", "1"], words)]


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


def write_settings(on=True, lang="kn", engine="classic", mode="unicode", **more):
    """The twelve members in their order, then any newer ones (more) after them."""
    s = {"keysOn": on, "keysLang": lang, "trayHint": True, "hideSwitch": True, "autoOn": False,
         "switchX": 0, "switchY": 0, "hasPos": False, "fontsDone2": True, "defaultLang": "",
         "keysMode": mode, "engine": engine}
    s.update(more)
    with open(os.path.join(DATADIR, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(s, f, indent=1)


def saved_settings():
    with open(os.path.join(DATADIR, "settings.json"), encoding="utf-8") as f:
        return json.load(f)


target = None
target_wid = None


def start_target(exe=None, *args):
    """target_edit.exe (or a copy, exe) writing to OUT; args are its switches after the file."""
    global target, target_wid
    stop(target)
    for f in (OUT, OUT + ".caret"):
        if os.path.exists(f):
            os.remove(f)
    target = start(exe or os.path.join(WIN, "tests", "win", "target_edit.exe"), winpath(OUT), *args)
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


def hook_ready(timeout=20.0, probe="a"):
    """Types probe until it no longer arrives as typed: the hook is in and typing is on."""
    end = time.time() + timeout
    while time.time() < end:
        clear()
        typed(probe)
        t = wait_for(lambda t: len(t) >= len(probe) or (t != "" and t != probe[: len(t)]), 1)
        if t and t != probe:
            clear()
            return True
        time.sleep(0.3)
    return False


qolu = None


def start_qolu(**settings):
    """Starts qolu.exe and waits for its tray window, which it makes right before it registers
    Alt+Shift+T and installs the hook (a hot key pressed before then would be lost)."""
    global qolu
    stop(qolu)
    write_settings(**settings)
    qolu = start(os.path.join(WIN, "qolu.exe"), "--hidden")
    for _ in range(300):
        r = subprocess.run(["xdotool", "search", "--pid", str(qolu.pid), "--name", "^QOLU by Vant Sila$"],
                           capture_output=True, text=True)
        if r.stdout.split():
            break
        if qolu.poll() is not None:
            sys.exit(f"qolu.exe ended at start with code {qolu.returncode}")
        time.sleep(0.05)
    else:
        sys.exit("the tray window of qolu.exe did not appear")
    time.sleep(0.3)
    focus()


def api_token():
    """The token of the running qolu.exe's API, which it leaves in its data folder."""
    try:
        with open(os.path.join(DATADIR, "api-token"), encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return ""


def api(path, body=None):
    """One request to qolu.exe's local server, as its pages make it; (status, parsed answer)."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(f"http://127.0.0.1:47821{path}", data=data, method="POST" if data else "GET",
                                 headers={"Content-Type": "application/json", "X-QOLU-Token": api_token()})
    try:
        with urllib.request.urlopen(req, timeout=15) as r:
            raw = r.read()
            return r.status, json.loads(raw) if raw else None
    except OSError as e:
        return str(e), None


def local_api():
    """The local server of a running qolu.exe: the state, a change of it, and voice text."""
    status, hello = api("/api/hello")
    check("local server: /api/hello answers the state", (status, hello and hello.get("desktop"),
          hello and hello["keys"]["on"], hello and hello["keys"]["available"]), (200, True, True, True))
    status, keys = api("/api/keys", {"on": False})
    check("POST /api/keys {on:false} answers typing off", (status, keys and keys.get("on")), (200, False))
    clear(); typed("knfnwa ")
    check("typing switched off by the page gives Latin", wait_for(lambda t: t == "knfnwa "), "knfnwa ")
    api("/api/keys", {"on": True})
    clear()
    status, voice = api("/api/voice/text", {"text": "ನಮಸ್ಕಾರ ಜಗತ್ತು"})
    check("/api/voice/text answers typed", (status, voice), (200, {"typed": True}))
    check("/api/voice/text types into the last target", wait_for(lambda t: t == "ನಮಸ್ಕಾರ ಜಗತ್ತು "),
          "ನಮಸ್ಕಾರ ಜಗತ್ತು ")
    clear(); typed("knfnwa ")
    check("typing on again after the page's change", wait_for(lambda t: t == "ಕನ್ನಡ "), "ಕನ್ನಡ ")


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

    # Fast typing: 2,000 keys, words of 2 to 7 letters, the last word cut so the count is exact.
    # Every twelfth word ends with Enter: short lines keep the edit control's own work per key
    # small (it lays out a whole line again at each change), and Enter ends a word as Space does.
    rnd = random.Random(7)
    words, n = [], 0
    while n < 2000:
        size = rnd.randint(2, 7) if 2000 - n > 9 else 2000 - n - 1
        words.append("".join(rnd.choice("abcdefghijklmnoprstuvwy") for _ in range(size)))
        n += size + 1
    ends = ["\n" if i % 12 == 11 else " " for i in range(len(words))]
    keys = "".join(w + e for w, e in zip(words, ends))
    want = "".join(w + e for w, e in zip(translit(words, "kn"), ends))
    clear()
    t0 = time.perf_counter()
    typed(keys, delay=5)
    sent = time.perf_counter() - t0
    # A deadline, not a speed target: Wine's edit control lays out its text again at every change,
    # and a loaded machine takes minutes for it.
    got = wait_for(lambda t: t == want, 300)
    done = time.perf_counter() - t0
    check(f"fast typing: {len(keys)} keys 5 ms apart, nothing lost or reordered", got, want)
    print(f"fast typing: {len(keys)} keys sent in {sent:.1f} s, text complete after {done:.1f} s", flush=True)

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

    # French accents: a mark after the letter composes it, an apostrophe before a letter is an
    # elision and stays, a comma before c gives the cedilla.
    words = ["e'cole", "l'e'cole", "gar,con"]
    wants = translit(words, "fr")
    start_qolu(lang="fr", engine="classic", mode="unicode")
    if check("fr: hook up", hook_ready(probe="e'"), True):
        for word, want in zip(words, wants):
            clear(); typed(word + " ")
            check(f"fr {word!r}", wait_for(lambda t: t == want + " "), want + " ")

    mobile_hindi()
    publishing_program()
    # Last, in a qolu.exe of its own: once a "page" has called, the watchdog may end a program
    # whose typing is off and whose switch is hidden, as it should.
    start_target()
    start_qolu(lang="kn", engine="classic")
    if check("local server group: hook up", hook_ready(), True):
        local_api()
    return finish()


def mobile_hindi():
    """Mobile typing: the word shows its phonetic text while typed; the key that ends it first
    replaces it with the best dictionary word, then reaches the application."""
    words = ["kya", "namaskar", "mera", "namaste"]
    phon = translit(words, "hi", "mobile")
    best = best_words(words, "hi")
    start_qolu(lang="hi", engine="mobile", mode="unicode")
    if not check("hi mobile: hook up", hook_ready(), True):
        return
    # The first word end starts building the dictionary index in the background; until it is
    # ready a word keeps its phonetic text.
    end = time.time() + 30
    while time.time() < end:
        clear(); typed(words[0] + " ")
        if wait_for(lambda t: t == best[0] + " ", 1) == best[0] + " ":
            break
        time.sleep(0.5)
    for word, p, want in zip(words, phon, best):
        clear(); typed(word)
        check(f"hi mobile {word!r} while typed: the phonetic text", wait_for(lambda t: t == p), p)
        typed(" ")
        how = "replaced by the best word" if want != p else "the best word is the phonetic text"
        check(f"hi mobile {word!r} + Space: {how}", wait_for(lambda t: t == want + " "), want + " ")


def publishing_program():
    """A target whose executable is on the publishing list: in mode "auto" Kannada is typed in
    the legacy form with key strokes. The copy has no version block, which counts as an old
    version, and its name is in mixed case, which the list matches without case."""
    folder = os.path.join(PREFIX, "drive_c", "qolu-e2e")
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "PageMaker.exe")
    shutil.copyfile(os.path.join(WIN, "tests", "win", "target_edit.exe"), exe)
    start_target(exe)
    start_qolu(lang="kn", engine="classic", mode="auto")
    if not check("kn auto in a publishing program: hook up", hook_ready(), True):
        return
    # The first key into a process not seen before starts learning it, and that word is typed
    # without a rule; once it is learned, "a" gives the legacy form of its letter.
    [a] = legacy_kn(translit(["a"], "kn"))
    end = time.time() + 10
    while time.time() < end:
        clear(); xdo("key", "a")
        if wait_for(lambda t: t == a, 1) == a:
            break
        time.sleep(0.3)
    # The legacy letters outside ASCII are typed with Alt-numpad codes, for which Wine inserts
    # nothing; a later difference would then backspace over real letters. So these words are
    # ASCII in the legacy form after every key: capitals need Shift, and "ujji" replaces its last
    # letter (a vowel sign joins the consonant into another glyph) with a Backspace.
    words = ["ujji", "ujiz", "euoj"]
    wants = legacy_kn(translit(words, "kn"))
    for word, want in zip(words, wants):
        clear(); typed(word + " ")
        check(f"kn auto in PageMaker.exe {word!r}: the legacy form by key strokes",
              wait_for(lambda t: t == want + " "), want + " ")
    # What shows that these went out as key strokes rather than Unicode events (the edit control
    # gets the same characters either way): "k" is "P" and one letter above ASCII in the legacy
    # form, and only "P" arrives, because the other is an Alt code. Unicode events would insert both.
    [want] = legacy_kn(translit(["k"], "kn"))
    typable = "".join(c for c in want if ord(c) < 128)
    clear(); typed("k ")
    check(f"kn auto in PageMaker.exe 'k': {len(typable)} of {len(want)} legacy letters arrive, "
          "the rest are Alt codes, which Wine drops", wait_for(lambda t: t == typable + " "), typable + " ")


def finish():
    stop(qolu)
    stop(target)
    print(f"cases took {time.perf_counter() - started:.0f} s", flush=True)
    print(f"{passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    started = time.perf_counter()
    sys.exit(main())
