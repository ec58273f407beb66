#!/usr/bin/python3
# The input method end to end: a private X display (Xvfb), the input-method framework's daemon
# with a configuration, cache and component folder of its own (only QOLU's engines), qolu-ibus,
# and a GTK 3 program with a text entry (ibus_entry.py). Keys go in through XTest as a keyboard
# would send them; the entry's text, written to a file at every change, must be the engines' text
# for the words typed. Prints key-to-preedit latency (p50, p99) over a burst of fast typing.
# Runs inside a private D-Bus session and network namespace (ibus_rig.sh); everything it starts
# it ends by its process id.
# Usage: ibus_rig.py QOLU_IBUS WORK
import atexit
import json
import os
import signal
import subprocess
import sys
import time

from Xlib import X, XK, display
from Xlib.ext import xtest

qolu_ibus, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
here = os.path.dirname(os.path.abspath(__file__))
procs = []  # (name, Popen), ended in reverse order
fails = 0


def fail(msg):
    global fails
    fails += 1
    print("FAIL: " + msg, flush=True)


def ok(msg):
    print("ok: " + msg, flush=True)


def start(name, argv, **kw):
    err = open(os.path.join(work, name + ".err"), "wb")
    kw.setdefault("stdout", err)
    p = subprocess.Popen(argv, stderr=err, env=env, **kw)
    procs.append((name, p))
    return p


def stop_all():
    for name, p in reversed(procs):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    procs.clear()


# Whatever ends the rig (an exception too), what it started is ended.
atexit.register(stop_all)


def die(msg):
    fail(msg)
    for name, _ in procs:
        path = os.path.join(work, name + ".err")
        if os.path.getsize(path):
            print("--- " + name + ".err")
            print(open(path, errors="replace").read()[-3000:])
    stop_all()
    sys.exit(1)


def wait_for(what, cond, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.02)
    return cond()


# ---- A private everything ---------------------------------------------------------------------
home = os.path.join(work, "home")
for d in ("home", "config", "cache", "data", "component", "out"):
    os.makedirs(os.path.join(work, d), exist_ok=True)
env = dict(os.environ)
env.update({
    "HOME": home,
    "XDG_CONFIG_HOME": os.path.join(work, "config"),
    "XDG_CACHE_HOME": os.path.join(work, "cache"),
    "XDG_DATA_HOME": os.path.join(work, "data"),
    # The daemon reads components from here only: no other engine, config or panel program.
    "IBUS_COMPONENT_PATH": os.path.join(work, "component"),
    "IBUS_ADDRESS": "unix:path=" + os.path.join(work, "ibus.socket"),
    "GTK_IM_MODULE": "ibus",
    "NO_AT_BRIDGE": "1",
    "LC_ALL": "C.UTF-8",
})
env.pop("XMODIFIERS", None)
env.pop("WAYLAND_DISPLAY", None)
data_dir = os.path.join(work, "data", "QOLU by VantSila")
os.makedirs(data_dir, exist_ok=True)


def set_method(method, on=True, lang=None):
    with open(os.path.join(data_dir, "settings.json"), "w") as f:
        f.write('{"keysOn": %s, %s"engine": "%s"}' % ("true" if on else "false",
                                                     '"keysLang": "%s", ' % lang if lang else "", method))


def shared(member):
    with open(os.path.join(data_dir, "settings.json")) as f:
        return json.load(f).get(member)


set_method("classic")

# The install step writes the component description the daemon reads.
r = subprocess.run([qolu_ibus, "--install", "--dir", env["IBUS_COMPONENT_PATH"]], env=env,
                   capture_output=True, text=True)
if r.returncode != 0 or not os.path.exists(os.path.join(env["IBUS_COMPONENT_PATH"], "qolu.xml")):
    die("qolu-ibus --install: %d %s" % (r.returncode, r.stderr))
ok("qolu-ibus --install wrote the component")

rfd, wfd = os.pipe()
xvfb = start("xvfb", ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                      "-noreset"], pass_fds=(wfd,))
os.close(wfd)
num = b""
while not num.endswith(b"\n"):
    chunk = os.read(rfd, 16)
    if not chunk:
        die("Xvfb gave no display number")
    num += chunk
os.close(rfd)
env["DISPLAY"] = ":" + num.decode().strip()

daemon = start("ibus-daemon", ["ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                               "--config=disable", "--cache=none", "--address=" + env["IBUS_ADDRESS"]])
if not wait_for("daemon", lambda: os.path.exists(os.path.join(work, "ibus.socket"))):
    die("ibus-daemon did not open its socket")


def ibus(*args):
    return subprocess.run(["ibus", *args], env=env, capture_output=True, text=True, timeout=20)


# The engine program, started here (so the rig knows its id) before anything asks for an engine;
# the daemon then finds the component's bus name taken and starts no copy of its own.
engine = start("qolu-ibus", [qolu_ibus, "--ibus"])


def engine_registered():
    r = subprocess.run(["gdbus", "call", "--address", env["IBUS_ADDRESS"], "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.IBus.QOLU"],
                       env=env, capture_output=True, text=True)
    return "true" in r.stdout


if not wait_for("engine", engine_registered, 20):
    die("qolu-ibus did not take its bus name")
listed = ibus("list-engine").stdout
if "qolu-kn" not in listed or "qolu-fr" not in listed:
    die("the daemon does not list QOLU's engines")
ok("the daemon lists QOLU's engines, and qolu-ibus is registered")

app = start("entry", ["/usr/bin/python3", os.path.join(here, "ibus_entry.py"), os.path.join(work, "out")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
if app.stdout.readline().strip() != "ready":
    die("the GTK program did not start")


def command(line):
    app.stdin.write(line + "\n")
    app.stdin.flush()
    reply = app.stdout.readline().strip()
    if reply != "ok":
        die("the GTK program answered %r to %r" % (reply, line))


def text_of(name):
    try:
        with open(os.path.join(work, "out", name + ".txt"), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


d = display.Display(env["DISPLAY"])
shift_code = d.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
ctrl_code = d.keysym_to_keycode(XK.string_to_keysym("Control_L"))
named = {"BS": "BackSpace", "Esc": "Escape", "Ret": "Return", "Down": "Down", "Up": "Up", "Tab": "Tab"}


def keycode_of(ch):
    sym = XK.string_to_keysym(named.get(ch, ch))
    if sym == 0:
        sym = XK.string_to_keysym({" ": "space", ",": "comma", ".": "period", "'": "apostrophe", "^": "asciicircum",
                                   "!": "exclam", "1": "1", "3": "3"}.get(ch, ch))
    for code, index in d.keysym_to_keycodes(sym):
        return code, index & 1
    raise ValueError("no key for %r" % ch)


def press(ch, ctrl=False):
    code, shifted = keycode_of(ch)
    if ctrl:
        xtest.fake_input(d, X.KeyPress, ctrl_code)
    if shifted:
        xtest.fake_input(d, X.KeyPress, shift_code)
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    if shifted:
        xtest.fake_input(d, X.KeyRelease, shift_code)
    if ctrl:
        xtest.fake_input(d, X.KeyRelease, ctrl_code)
    d.sync()


def type_script(script, pause=0.03):
    i = 0
    while i < len(script):
        if script[i] == "{":
            end = script.index("}", i)
            name = script[i + 1:end]
            i = end + 1
            if name.startswith("C-"):
                press(name[2:], ctrl=True)
            else:
                press(name)
        else:
            press(script[i])
            i += 1
        time.sleep(pause)


def use_engine(name, method):
    set_method(method)
    r = ibus("engine", name)
    if r.returncode != 0:
        die("ibus engine %s: %s" % (name, r.stderr))
    # The settings file is read when a context gets the focus.
    command("focus other")
    command("focus text")
    time.sleep(0.2)


def clear_and_focus(name="text"):
    command("focus " + name)
    command("clear " + name)


command("focus text")
# The im module connects to the daemon in the background; the first engine waits for it.
time.sleep(1.0)

# The third candidate for "ghar" is whatever the ranking says today: qolu-cli suggest (beside
# qolu-ibus in the build) ranks as the engine does; the rig's own data folder has no learnt words.
third_for_ghar = subprocess.run([os.path.join(os.path.dirname(qolu_ibus), "qolu-cli"), "suggest", "--lang", "hi",
                                 "--no-learnt"], input="ghar\n", capture_output=True, text=True,
                                check=True).stdout.rstrip("\n").split("\t")[2]

# name, engine, method, keys, the entry's text after them
cases = [
    ("Kannada classic", "qolu-kn", "classic", "kanfnad ", "ಕನ್ನದ "),
    # Backspace inside a word edits it; between words it reaches the entry.
    ("Kannada phonetic with Backspace", "qolu-kn", "phonetic", "namaskaara kannadx{BS} {BS}.",
     "ನಮಸ್ಕಾರ ಕನ್ನದ್."),
    ("Escape drops the word", "qolu-kn", "phonetic", "kan{Esc}ka ", "ಕ "),
    # Ctrl+A reaches the entry (it selects the committed word, which the next word replaces).
    ("a shortcut commits the word and passes", "qolu-kn", "phonetic", "kan{C-a}ka ", "ಕ "),
    ("Hindi mobile, a candidate chosen with a number key", "qolu-hi", "mobile", "ghar3 namaste ",
     third_for_ghar + " नमस्ते "),
    ("Tamil", "qolu-ta", "phonetic", "vanakkam ", "வனக்கம் "),
    ("Russian", "qolu-ru", "classic", "privet.", "привет."),
    ("French accents", "qolu-fr", "classic", "cafe' fe^te ", "café fête "),
]
for title, name, method, keys, want in cases:
    use_engine(name, method)
    clear_and_focus()
    if name == "qolu-hi":
        time.sleep(2.0)  # the dictionary's index is built once, in the background
    type_script(keys)
    if wait_for("text", lambda: text_of("text") == want, 5):
        ok(title)
    else:
        got = text_of("text") or ""
        fail("%s: %d characters instead of %d%s" % (title, len(got), len(want), "" if len(got) != len(want) else
                                                     " (other characters)"))

# The language is shared both ways: another one chosen in settings.json (the pages) switches the
# framework to its engine at the next focus; switching engines in the framework writes it there.
set_method("phonetic", True, "ta")
command("focus other")
clear_and_focus()
time.sleep(0.5)
type_script("vanakkam ")
now = ibus("engine").stdout.strip()
if wait_for("text", lambda: text_of("text") == "வனக்கம் ", 5) and now == "qolu-ta":
    ok("a language chosen in settings.json switches the framework to its engine")
else:
    fail("a language from settings.json: %d characters, engine %s" % (len(text_of("text") or ""), now))
ibus("engine", "qolu-kn")
command("focus other")
command("focus text")
if wait_for("lang", lambda: shared("keysLang") == "kn", 5):
    ok("switching to an engine in the framework writes its language to settings.json")
else:
    fail("settings.json's language after switching engines: %s" % shared("keysLang"))

# The method menu: the framework activates one of the engine's properties, as its panel does when
# the user picks a method. The choice reaches settings.json and outlasts a focus change.
use_engine("qolu-te", "classic")
r = subprocess.run(["gdbus", "introspect", "--address", env["IBUS_ADDRESS"], "--dest", "org.freedesktop.IBus.QOLU",
                    "--object-path", "/org/freedesktop/IBus/Engine"], env=env, capture_output=True, text=True)
nodes = [int(w) for line in r.stdout.splitlines() for w in line.split()[1:2] if line.strip().startswith("node ")
         and w.isdigit()]
if not nodes:
    die("no engine object of qolu-ibus on the bus")
r = subprocess.run(["gdbus", "call", "--address", env["IBUS_ADDRESS"], "--dest", "org.freedesktop.IBus.QOLU",
                    "--object-path", "/org/freedesktop/IBus/Engine/%d" % max(nodes), "--method",
                    "org.freedesktop.IBus.Engine.PropertyActivate", "method.phonetic", "1"],
                   env=env, capture_output=True, text=True)
if r.returncode != 0:
    die("PropertyActivate: " + r.stderr)
command("focus other")
clear_and_focus()
type_script("kannada ")
method_now = shared("engine")
if wait_for("text", lambda: text_of("text") == "కన్నద ", 5) and method_now == "phonetic":
    ok("the method menu switches the method, writes it to settings.json and keeps it at a focus change")
else:
    fail("the method menu: %d characters, settings.json's engine %s" % (len(text_of("text") or ""), method_now))

# A click ends the word: the framework commits what the preedit shows, and the next word starts
# where the click put the caret (here before the committed word).
use_engine("qolu-kn", "phonetic")
clear_and_focus()
type_script("kan")
time.sleep(0.3)
app.stdin.write("where text\n")
app.stdin.flush()
cx, cy = (int(v) for v in app.stdout.readline().split())
win = subprocess.run(["xdotool", "search", "--name", "^qolu ibus rig$"], env=env, capture_output=True,
                     text=True).stdout.split()
if not win:
    die("xdotool does not find the GTK program's window")
subprocess.run(["xdotool", "mousemove", "--window", win[0], str(cx), str(cy), "click", "1"], env=env, check=True)
time.sleep(0.3)
type_script("ka ")
if wait_for("text", lambda: text_of("text") == "ಕ ಕನ್", 5):
    ok("a click commits the word it ended, and the next word starts at the click")
else:
    fail("a click in the middle of a word: %d characters" % len(text_of("text") or ""))

# Another entry takes the focus: the word stays as it was shown, committed once.
clear_and_focus()
type_script("kan")
time.sleep(0.3)
command("focus other")
if wait_for("text", lambda: text_of("text") == "ಕನ್", 5) and not wait_for("more", lambda: text_of("text") != "ಕನ್", 0.5):
    ok("a focus change commits the word once")
else:
    fail("a focus change in the middle of a word: %d characters" % len(text_of("text") or ""))

# Typing switched off and on again in settings.json (as the pages do): the keys pass, then type.
for on, want in ((False, "ka "), (True, "ಕ ")):
    set_method("phonetic", on)
    command("focus other")
    clear_and_focus()
    type_script("ka ")
    if wait_for("text", lambda: text_of("text") == want, 5):
        ok("typing %s in settings.json applies at the next focus" % ("on" if on else "off"))
    else:
        fail("typing %s in settings.json: %d characters" % ("on" if on else "off", len(text_of("text") or "")))

# A password entry gets the Latin keys unchanged. (GTK and the framework keep the keys of such an
# entry from the engine; the engine's own refusal of sensitive fields is the unit tests'.)
for entry in ("password",):
    use_engine("qolu-kn", "phonetic")
    clear_and_focus(entry)
    type_script("secret ka")
    if wait_for(entry, lambda: text_of(entry) == "secret ka", 5):
        ok("the %s entry got the Latin keys unchanged" % entry)
    else:
        fail("the %s entry got %d characters" % (entry, len(text_of(entry) or "")))

# Fast typing: 1,000 keys at 5 ms, every word committed.
use_engine("qolu-ru", "classic")
clear_and_focus()
words = ["privet", "mir", "da", "net", "kot", "dom", "les", "sad", "vot", "tak"]
script, want = "", ""
expected = {"privet": "привет", "mir": "мир", "da": "да", "net": "нет", "kot": "кот", "dom": "дом", "les": "лес",
            "sad": "сад", "vot": "вот", "tak": "так"}
while len(script) < 1000:
    w = words[len(script) % len(words)]
    script += w + " "
    want += expected[w] + " "
open(os.path.join(work, "out", "preedit.log"), "w").close()
sent = []
for ch in script[:1000]:
    sent.append((time.monotonic_ns(), ch))
    press(ch)
    time.sleep(0.005)
n = len(script[:1000])
cut = script[:1000]
last_space = cut.rfind(" ")
want_prefix = "".join(expected[w] + " " for w in cut[:last_space].split(" "))
# The last word is still in the preedit.
if wait_for("burst", lambda: text_of("text") == want_prefix, 30):
    ok("1000 keys at 5 ms: every word is there, in order")
else:
    got = text_of("text") or ""
    fail("1000 keys at 5 ms: %d characters instead of at least %d" % (len(got), len(want_prefix)))

# Latency: each letter key to the next preedit change after it.
changes = []
with open(os.path.join(work, "out", "preedit.log")) as f:
    for line in f:
        t, _ = line.split()
        changes.append(int(t))
changes.sort()
lat = []
j = 0
for t, ch in sent:
    if ch == " ":
        continue
    while j < len(changes) and changes[j] < t:
        j += 1
    if j < len(changes):
        lat.append((changes[j] - t) / 1e6)
lat.sort()
if len(lat) >= 100:
    p50 = lat[len(lat) // 2]
    p99 = lat[min(len(lat) - 1, int(len(lat) * 0.99))]
    print("key to preedit update in the GTK entry: p50 %.2f ms, p99 %.2f ms over %d keys" % (p50, p99, len(lat)))
else:
    fail("only %d preedit updates were seen for the burst" % len(lat))

app.stdin.write("quit\n")
app.stdin.flush()
app.wait(5)
stop_all()
for name, p in [("qolu-ibus", engine), ("ibus-daemon", daemon), ("xvfb", xvfb)]:
    if p.poll() is None:
        fail(name + " is still running")
print("ibus rig: %s" % ("ok" if fails == 0 else "%d failed" % fails))
sys.exit(1 if fails else 0)
