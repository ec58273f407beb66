#!/usr/bin/env python3
"""Where the real qolu.exe must step aside under Wine, with typing on (Kannada phonetic): a
password field, Wine's own console, a program on the exclusion list, and a caret the target
moves by itself between two keys. In each the user's own text must come out whole.
Run by e2e_typing.sh, whose helpers it uses: e2e_typing.sh WIN WORK tests/wine/stepaside_e2e.py"""
import os, shutil, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_typing as rig  # noqa: E402

PHONETIC = dict(lang="kn", engine="phonetic")


def check_any(name, got, wants):
    """Passes when got is one of wants; a failure shows the first of them as the one wanted."""
    return rig.check(name, got, got if got in wants else wants[0])


def settled(quiet=0.6, timeout=5.0):
    """The target's text once it has not changed for quiet seconds."""
    last, since, end = rig.read(), time.time(), time.time() + timeout
    while time.time() < end:
        time.sleep(0.02)
        t = rig.read()
        if t != last:
            last, since = t, time.time()
        elif time.time() - since >= quiet:
            break
    return last


def other_program():
    """A copy of the target under a name no list holds: where typing is still expected."""
    folder = os.path.join(rig.PREFIX, "drive_c", "qolu-e2e")
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "OtherEdit.exe")
    shutil.copyfile(os.path.join(rig.WIN, "tests", "win", "target_edit.exe"), exe)
    return exe


def password_field():
    rig.start_target(None, "--password")
    for keys in ["knfnwa", "Secret-12 ab"]:
        rig.clear(); rig.typed(keys)
        rig.check(f"password field: {len(keys)} keys arrive unchanged", settled(), keys)


def caret_moved_by_target():
    """"ABC DEF", "k", the target puts the caret at offset 4, "a": the caret move ends the word,
    so nothing of "ABC DEF" nor of the first word may be deleted."""
    [k] = rig.translit(["k"], "kn", "phonetic")
    [a] = rig.translit(["a"], "kn", "phonetic")
    rig.start_target(None, "--text", "ABC DEF", "--move-caret", "4")
    rig.typed("k")
    rig.check("caret case: the first key is typed", rig.wait_for(lambda t: t == "ABC DEF" + k), "ABC DEF" + k)
    end = time.time() + 5
    while not os.path.exists(rig.OUT + ".caret") and time.time() < end:
        time.sleep(0.02)
    rig.check("caret case: the target moved its caret to 4", os.path.exists(rig.OUT + ".caret"), True)
    rig.typed("a")
    rig.wait_for(lambda t: t != "ABC DEF" + k, 3)
    # "a" starts a new word at the caret: it arrives typed or, stepping aside, as the Latin key.
    check_any("caret moved by the target between two keys: no character of the text is deleted", settled(),
              ["ABC " + a + "DEF" + k, "ABC aDEF" + k])


def console():
    """Wine's console drops Unicode key events. "ab kannaDa" typed with typing on must arrive
    whole: as the Latin keys or as the script text, never fewer of the user's characters. It is
    the argument of "md", typed with typing off around it so that cmd runs it in every case; the
    folders it makes show what arrived (cmd's redirection to a file fails under Wine in Xvfb with
    "Invalid handle")."""
    base = os.path.join(rig.PREFIX, "drive_c", "qolu-console")
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    words = ["ab", "kannaDa"]
    script = rig.translit(words, "kn", "phonetic")
    con = rig.start("wineconsole", "cmd")
    wid = None
    end = time.time() + 20
    while time.time() < end and not wid:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "conhost"], capture_output=True, text=True)
        wid = (r.stdout.split() or [None])[0]
        time.sleep(0.1)
    if not rig.check("console: wineconsole cmd shows a window", wid is not None, True):
        rig.stop(con)
        return
    rig.xdo("windowactivate", "--sync", wid)
    time.sleep(1.0)
    rig.xdo("key", "alt+shift+t"); time.sleep(0.3)  # typing off
    rig.typed("cd /d C:\\qolu-console"); rig.xdo("key", "Return")
    # The control: with typing off the keys reach cmd and "md" makes its folder.
    rig.typed("md off"); rig.xdo("key", "Return")
    end = time.time() + 5
    while time.time() < end and not os.path.isdir(os.path.join(base, "off")):
        time.sleep(0.1)
    rig.check("console: with typing off the keys reach cmd", sorted(os.listdir(base)), ["off"])
    shutil.rmtree(os.path.join(base, "off"), ignore_errors=True)
    rig.typed("md ")
    rig.xdo("key", "alt+shift+t"); time.sleep(0.3)  # typing on
    rig.typed(" ".join(words))
    time.sleep(0.5)
    rig.xdo("key", "alt+shift+t"); time.sleep(0.3)  # typing off
    rig.xdo("key", "Return")
    got = []
    end = time.time() + 5
    while time.time() < end and not got:
        time.sleep(0.2)
        got = sorted(os.listdir(base))
    check_any("console: the user's text arrives whole (Latin or script)", got, [sorted(words), sorted(script)])
    rig.typed("exit"); rig.xdo("key", "Return")
    try:
        con.wait(5)
    except subprocess.TimeoutExpired:
        rig.stop(con)
    rig.xdo("key", "alt+shift+t"); time.sleep(0.3)  # typing on again


def excluded_program():
    other = other_program()
    rig.start_target(other)
    rig.start_qolu(exclude=["target_edit.exe"], **PHONETIC)
    if not rig.check("exclusion list: a program not on it is typed in", rig.hook_ready(), True):
        return
    rig.start_target()
    rig.clear(); rig.typed("knfnwa ")
    rig.check("exclusion list: target_edit.exe gets the Latin keys", settled(), "knfnwa ")


def main():
    rig.start_target()
    rig.start_qolu(**PHONETIC)
    if not rig.check("qolu.exe hook up and typing on (kn phonetic)", rig.hook_ready(), True):
        return rig.finish()
    # The hook is global: the cases below open their own targets under the same qolu.exe.
    for case in (password_field, caret_moved_by_target, console):
        case()
    excluded_program()
    return rig.finish()


if __name__ == "__main__":
    rig.started = time.perf_counter()
    sys.exit(main())
