#!/usr/bin/env python3
"""The start-up of the real qolu.exe under Wine: a second start hands its wish to the running one
and ends (the app window through a stand-in browser that records its arguments, or typing on with
"--switch"), and "--first-setup" switches everything on and writes the start-up entry.
Run by e2e_typing.sh, whose helpers it uses: e2e_typing.sh WIN WORK tests/wine/startup_e2e.py"""
import json, os, pwd, shutil, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_typing as rig  # noqa: E402
import tray_e2e as tray  # noqa: E402

EDGE_DIR = os.path.join(rig.PREFIX, "drive_c", "Program Files (x86)", "Microsoft", "Edge", "Application")
ARGS = os.path.join(EDGE_DIR, "args.txt")


def second(*args, timeout=20):
    """A second qolu.exe: its exit code, or None when it did not end."""
    p = rig.start(os.path.join(rig.WIN, "qolu.exe"), *args)
    try:
        return p.wait(timeout)
    except subprocess.TimeoutExpired:
        rig.stop(p)
        return None


def recorded_args(timeout=15.0):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(ARGS):
            with open(ARGS, encoding="utf-8") as f:
                return f.read().splitlines()
        time.sleep(0.1)
    return None


def main():
    os.makedirs(EDGE_DIR, exist_ok=True)
    shutil.copyfile(os.path.join(rig.WIN, "tests", "win", "fake_browser.exe"), os.path.join(EDGE_DIR, "msedge.exe"))
    try:
        cases()
    finally:
        shutil.rmtree(os.path.join(rig.PREFIX, "drive_c", "Program Files (x86)", "Microsoft"), ignore_errors=True)
    return finish()


def cases():
    rig.start_target()

    # A running instance, typing off; a second start with "--switch" asks it to switch typing on.
    rig.start_qolu(on=False, lang="kn", engine="classic")
    if os.path.exists(ARGS):
        os.remove(ARGS)
    rig.check("a second start with --switch ends with code 0", second("--switch"), 0)
    rig.check("... and the first one now types", tray.setting("keysOn", True), True)
    rig.check("... without opening a window", os.path.exists(ARGS), False)

    # A plain second start asks for the window: the first starts the browser with its 13 arguments.
    rig.check("a second plain start ends with code 0", second(), 0)
    got = recorded_args()
    profile = "C:\\users\\" + pwd.getpwuid(os.getuid()).pw_name + "\\AppData\\Local\\QOLU by VantSila\\window"
    want = ["--app=http://127.0.0.1:47821/?t=" + rig.api_token(), "--user-data-dir=" + profile, "--window-size=1240,860",
            "--no-first-run", "--no-default-browser-check",
            "--disable-features=Translate,msEdgeSidebarV2,EdgeCollections,msEdgeShopping,msUndersideButton",
            "--hide-crash-restore-bubble", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-pings", "--disable-domain-reliability", "--no-service-autorun"]
    if got and want[1] != got[1] and got[1].lower() == want[1].lower():
        want[1] = got[1]  # the letter case of the user folder is Wine's
    rig.check("... and the first starts the browser with exactly the 13 arguments", got, want)
    prefs = os.path.join(rig.DATADIR, "window", "Default", "Preferences")
    mic = None
    if os.path.exists(prefs):
        with open(prefs, encoding="utf-8") as f:
            mic = json.load(f).get("profile", {}).get("content_settings", {}).get("exceptions", {}).get(
                "media_stream_mic", {})
    rig.check("... after letting its own pages use the microphone", mic,
              {"http://127.0.0.1:47821,*": {"setting": 1}})
    rig.check("the first instance is still running", rig.qolu.poll(), None)
    rig.stop(rig.qolu)

    # "--first-setup" on a first run: typing, the switch and the automatic start on, and the
    # start-up entry written with "--switch".
    for name in list(tray.run_values()):
        tray.reg("delete", tray.RUN_KEY, "/v", name, "/f")
    os.remove(os.path.join(rig.DATADIR, "settings.json"))
    rig.qolu = rig.start(os.path.join(rig.WIN, "qolu.exe"), "--first-setup", "--hidden")
    s = {}
    end = time.time() + 15
    while time.time() < end:
        try:
            s = rig.saved_settings()
            if s.get("autoOn"):
                break
        except (OSError, ValueError):
            pass
        time.sleep(0.2)
    rig.check("--first-setup: autoOn, keysOn and the switch saved on",
              (s.get("autoOn"), s.get("keysOn"), s.get("hideSwitch")), (True, True, False))
    def entry():
        return any(v.endswith("--switch") and "qolu.exe" in v.lower() for v in tray.run_values().values())
    rig.check("--first-setup: the start-up entry starts the program with --switch", tray.wait_until(entry, 10), True)
    for name in list(tray.run_values()):
        tray.reg("delete", tray.RUN_KEY, "/v", name, "/f")


def finish():
    rig.stop(rig.qolu)
    rig.stop(rig.target)
    print(f"{rig.passed} passed, {rig.failed} failed", flush=True)
    return 0 if rig.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
