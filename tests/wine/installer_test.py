#!/usr/bin/env python3
"""The release installer in a fresh Wine prefix, as a user meets it:
1. a silent installation: the program and every font, the Start menu and desktop shortcuts, the
   start-up entry, the uninstall entry, and the version 1.0.1 as Windows reads it;
2. the installed qolu.exe serves its API, and its settings and a saved text are written;
3. an installation over the running program ends it as the tray's "Quit" does (exit code 0) and
   "/NOSTARTUP" takes the start-up entry away while the desktop icon stays;
4. "/RUN /STARTUP" starts the installed program and writes the entry again;
5. the silent uninstallation ends that program and removes the folder, the shortcuts (both
   desktop names), both start-up values and the uninstall entry, and keeps settings.json and the
   saved text.
Run by installer_test.sh, which makes the prefix and the display."""
import filecmp
import json
import os
import re
import subprocess
import sys
import time
import urllib.error
import urllib.request

WINE = os.environ["WINE"]
SETUP = os.environ["QOLU_SETUP"]
WIN = os.environ["QOLU_WIN"]
WORK = os.environ["QOLU_WORK"]
USER_DIR = os.environ["QOLU_USER_DIR"]
PREFIX = os.environ["WINEPREFIX"]
VERSION = os.environ["QOLU_VERSION"]

LOCAL = os.path.join(USER_DIR, "AppData", "Local")
INST = os.path.join(LOCAL, "Programs", "QOLU")
START_LINK = os.path.join(USER_DIR, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                          "QOLU.lnk")
DESKTOP = os.path.join(USER_DIR, "Desktop")
LINK, OLD_LINK = "QOLU by Vant Sila.lnk", "QOLU by VantSila.lnk"
SETTINGS = os.path.join(LOCAL, "QOLU by VantSila", "settings.json")
SAVED = os.path.join(USER_DIR, "Documents", "QOLU", "kept.txt")
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
UNINST_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QOLU"
RUN_VALUE, OLD_RUN_VALUE = "QOLU by Vant Sila", "QOLU by VantSila"
WIN_INST = "C:\\users\\" + os.path.basename(USER_DIR) + "\\AppData\\Local\\Programs\\QOLU"
WIN_EXE = WIN_INST + "\\qolu.exe"

passed = failed = 0
pid_out = os.fdopen(4, "w") if os.path.exists("/proc/self/fd/4") else None


def check(name, got, want):
    global passed, failed
    if got == want:
        passed += 1
        print("ok    " + name)
    else:
        failed += 1
        print("FAIL  %s\n        got  %r\n        want %r" % (name, got, want))


def note_pid(pid):
    if pid_out:
        pid_out.write("%d\n" % pid)
        pid_out.flush()


def dos(path):
    return "Z:" + path.replace("/", "\\")


def wine(*args, timeout=120):
    """Runs a Windows program to its end: (exit code, standard output). The output goes through a
    file: Wine's own background processes, started by the first program, would hold a pipe open."""
    out = os.path.join(WORK, "wine.out")
    with open(out, "wb") as f:
        code = subprocess.run([WINE, *args], stdout=f, stderr=subprocess.DEVNULL, timeout=timeout).returncode
    with open(out, "rb") as f:
        return code, f.read().decode("utf-8", "replace")


def install(*switches):
    t = time.time()
    rc, _ = wine(SETUP, "/S", *switches, timeout=300)
    print("        setup.exe /S %s: %.1f s" % (" ".join(switches), time.time() - t))
    return rc


def reg_values(key):
    """The values of a registry key as {name: str or int}, or None when the key is missing."""
    out = os.path.join(WORK, "export.reg")
    if os.path.exists(out):
        os.remove(out)
    rc, _ = wine("reg", "export", key, dos(out), "/y")
    if rc != 0 or not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        text = f.read().decode("utf-16")
    values = {}
    for line in text.splitlines():
        m = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not m:
            continue
        name = re.sub(r"\\(.)", r"\1", m.group(1))
        data = m.group(2)
        if data.startswith('"'):
            values[name] = re.sub(r"\\(.)", r"\1", data[1:-1])
        elif data.startswith("dword:"):
            values[name] = int(data[6:], 16)
        else:
            values[name] = data
    return values


def file_version(path):
    """The file version as Windows' version API reads it (through the scripting runtime)."""
    js = os.path.join(WORK, "version.js")
    with open(js, "w") as f:
        f.write('WScript.Echo(new ActiveXObject("Scripting.FileSystemObject").GetFileVersion(WScript.Arguments(0)));\n')
    rc, out = wine("cscript", "//nologo", dos(js), path if path.startswith("C:") else dos(path))
    return out.strip() if rc == 0 else None


def link_target(path):
    """Whether a shortcut file exists and names the installed qolu.exe."""
    if not os.path.exists(path):
        return "missing"
    with open(path, "rb") as f:
        data = f.read().lower()
    want = WIN_EXE.lower()
    return "qolu.exe" if want.encode("ascii") in data or want.encode("utf-16-le") in data else "elsewhere"


def our_listeners():
    """127.0.0.1 ports listened on by this prefix's wineserver (Wine keeps its programs' sockets
    there), so that another Wine run's QOLU on this machine is never taken for ours."""
    st = os.stat(PREFIX)
    server_dir = "server-%x-%x" % (st.st_dev, st.st_ino)
    listening = {}  # socket inode -> port
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            cols = line.split()
            addr, port = cols[1].split(":")
            if addr == "0100007F" and cols[3] == "0A":
                listening[cols[9]] = int(port, 16)
    ports = set()
    for d in os.listdir("/proc"):
        try:
            if not d.isdigit() or os.path.basename(os.readlink("/proc/%s/cwd" % d)) != server_dir:
                continue
            for fd in os.listdir("/proc/%s/fd" % d):
                m = re.match(r"socket:\[(\d+)\]$", os.readlink("/proc/%s/fd/%s" % (d, fd)))
                if m and m.group(1) in listening:
                    ports.add(listening[m.group(1)])
        except OSError:
            continue
    return sorted(ports)


def api_token():
    """The running QOLU's API token, from its data folder."""
    try:
        with open(os.path.join(LOCAL, "QOLU by VantSila", "api-token"), encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return ""


def api(port, path, body=None):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path),
                                 data=None if body is None else json.dumps(body).encode(),
                                 headers={"Host": "127.0.0.1:%d" % port, "Content-Type": "application/json",
                                          "X-QOLU-Token": api_token()})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode("utf-8"))


def asset(port, path):
    """(status, Content-Type, Content-Encoding, the first 4 bytes) of a page asset, asked for as a
    browser would."""
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path),
                                 headers={"Host": "127.0.0.1:%d" % port, "Accept-Encoding": "gzip"})
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, r.headers.get("Content-Type"), r.headers.get("Content-Encoding"), r.read(4)
    except urllib.error.HTTPError as e:
        return e.code, None, None, b""


def wait_api(proc=None, timeout=40.0):
    """(port, /api/hello) of the QOLU that this prefix runs, or (None, None)."""
    end = time.time() + timeout
    while time.time() < end:
        if proc is not None and proc.poll() is not None:
            return None, None
        for port in our_listeners():
            try:
                return port, api(port, "/api/hello")
            except (OSError, ValueError):
                pass
        time.sleep(0.3)
    return None, None


def qolu_pids():
    """Linux ids of this prefix's running qolu.exe processes."""
    found = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % d, "rb") as f:
                cmd = f.read().split(b"\0")[0].decode("utf-8", "replace").lower()
            env = open("/proc/%s/environ" % d, "rb").read()
        except OSError:
            continue
        if cmd.endswith("qolu.exe") and b"WINEPREFIX=" + PREFIX.encode() + b"\0" in env:
            found.append(int(d))
    return found


def gone(pid, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        if not os.path.exists("/proc/%d" % pid):
            return True
        time.sleep(0.2)
    return False


def setting(key):
    try:
        with open(SETTINGS, encoding="utf-8") as f:
            return json.load(f).get(key)
    except (OSError, ValueError):
        return None


def differing_files(a, b):
    """Files of folder a that are missing from folder b or differ there."""
    bad = []
    for base, _, files in os.walk(a):
        for n in files:
            rel = os.path.relpath(os.path.join(base, n), a)
            other = os.path.join(b, rel)
            if not os.path.isfile(other) or not filecmp.cmp(os.path.join(base, n), other, shallow=False):
                bad.append(rel)
    return sorted(bad)


def main():
    fonts = sum(len(f) for _, _, f in os.walk(os.path.join(WIN, "fonts")))

    # 1. A silent installation into a prefix that never saw QOLU.
    check("a silent installation ends with code 0", install(), 0)
    check("qolu.exe is installed as built", filecmp.cmp(os.path.join(WIN, "qolu.exe"),
                                                        os.path.join(INST, "qolu.exe"), shallow=False), True)
    check("all %d files of the fonts folder are installed as built" % fonts,
          differing_files(os.path.join(WIN, "fonts"), os.path.join(INST, "fonts")), [])
    check("README, notices and uninstaller beside it",
          [n for n in ("README.txt", "THIRD-PARTY-NOTICES.txt", "uninstall.exe")
           if not os.path.isfile(os.path.join(INST, n))], [])
    check("Windows reads the installed qolu.exe's version", file_version(WIN_EXE), VERSION + ".0")
    check("... and the installer's", file_version(SETUP), VERSION + ".0")
    check("the Start menu entry opens the installed qolu.exe", link_target(START_LINK), "qolu.exe")
    check("the desktop icon (on by default) too", link_target(os.path.join(DESKTOP, LINK)), "qolu.exe")
    run = reg_values(RUN_KEY) or {}
    check("start with Windows (on by default) starts it hidden",
          (run.get(RUN_VALUE), run.get(OLD_RUN_VALUE)), ('"%s" --hidden' % WIN_EXE, None))
    entry = reg_values(UNINST_KEY) or {}
    check("the uninstall entry", {k: entry.get(k) for k in (
        "DisplayName", "DisplayVersion", "Publisher", "InstallLocation", "UninstallString", "DisplayIcon")},
        {"DisplayName": "QOLU", "DisplayVersion": VERSION, "Publisher": "Vant Sila", "InstallLocation": WIN_INST,
         "UninstallString": '"%s\\uninstall.exe"' % WIN_INST, "DisplayIcon": WIN_EXE + ",0"})
    check("... with a size", isinstance(entry.get("EstimatedSize"), int) and entry["EstimatedSize"] > 1000, True)

    # 2. The installed program runs and serves its API.
    # Started by a batch file, whose exit code is the program's own Windows exit code: one that
    # is ended from outside leaves the Linux process with status 0 all the same.
    launcher = os.path.join(WORK, "run-qolu.cmd")
    with open(launcher, "w", newline="") as f:
        f.write('@"%s" --hidden\r\n@exit /b %%ERRORLEVEL%%\r\n' % WIN_EXE)
    t = time.time()
    qolu = subprocess.Popen([WINE, "cmd", "/c", dos(launcher)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    note_pid(qolu.pid)
    port, hello = wait_api(qolu)
    for p in qolu_pids():
        note_pid(p)
    print("        the installed qolu.exe answered on port %s after %.1f s" % (port, time.time() - t))
    check("the installed qolu.exe serves /api/hello with its version", (hello or {}).get("version"), VERSION)
    if port is None:
        return
    # The big page media live in a tree of their own inside qolu.exe: the release must carry it.
    ocr = asset(port, "/ocr/lang/kan.traineddata.gz")
    check("the installed qolu.exe serves the OCR data as stored", ocr[:3] + (ocr[3][:2],),
          (200, "application/gzip", None, b"\x1f\x8b"))
    check("... a web font", asset(port, "/fonts/t001-400.woff2"), (200, "font/woff2", None, b"wOF2"))
    check("... the lexicon, gzipped", asset(port, "/lex/en.tsv")[:3], (200, "text/plain; charset=utf-8", "gzip"))
    check("a change of language through the API", api(port, "/api/keys", {"lang": "hi"}).get("lang"), "hi")
    check("... is saved in settings.json", setting("keysLang"), "hi")
    check("a text saved through the API", api(port, "/api/savetext", {"name": "kept", "text": "x"}).get("ok"), True)
    check("... is in Documents\\QOLU", os.path.isfile(SAVED), True)

    # 3. Installing again over the running program, without the start-up entry.
    check("an installation over the running program ends with code 0", install("/NOSTARTUP"), 0)
    try:
        code = qolu.wait(10)
    except subprocess.TimeoutExpired:
        code = "still running"
    check("... which ended the running qolu.exe as 'Quit' does", code, 0)
    run = reg_values(RUN_KEY) or {}
    check("... /NOSTARTUP removed the start-up entry", (run.get(RUN_VALUE), run.get(OLD_RUN_VALUE)), (None, None))
    check("... the desktop icon stays", link_target(os.path.join(DESKTOP, LINK)), "qolu.exe")
    check("... and so do the settings", setting("keysLang"), "hi")

    # 4. "/RUN /STARTUP": the installer starts the program and writes the entry again.
    check("an installation with /RUN /STARTUP ends with code 0", install("/RUN", "/STARTUP"), 0)
    port, hello = wait_api()
    check("... and the program it started serves its API", (hello or {}).get("version"), VERSION)
    started = qolu_pids()
    for p in started:
        note_pid(p)
    check("... as one qolu.exe", len(started), 1)
    run = reg_values(RUN_KEY) or {}
    check("... with the start-up entry", run.get(RUN_VALUE), '"%s" --hidden' % WIN_EXE)

    # 5. The silent uninstallation, with the older names of the entry and the icon present too.
    wine("reg", "add", RUN_KEY, "/v", OLD_RUN_VALUE, "/d", '"%s" --hidden' % WIN_EXE, "/f")
    with open(os.path.join(DESKTOP, LINK), "rb") as src, open(os.path.join(DESKTOP, OLD_LINK), "wb") as dst:
        dst.write(src.read())
    uninstall = (reg_values(UNINST_KEY) or {}).get("QuietUninstallString", "")
    m = re.match(r'^"([^"]+)" /S$', uninstall)
    check("the quiet uninstall command", bool(m), True)
    if not m:
        return
    t = time.time()
    rc, _ = wine(m.group(1), "/S")
    check("the silent uninstallation starts with code 0", rc, 0)
    # The uninstaller runs on from a copy of itself, so its end shows in what it removes last.
    end = time.time() + 60
    while time.time() < end and (os.path.exists(INST) or reg_values(UNINST_KEY) is not None):
        time.sleep(0.5)
    print("        uninstallation: %.1f s" % (time.time() - t))
    check("... ended the running qolu.exe", all(gone(p) for p in started), True)
    check("... removed the program folder", os.path.exists(INST), False)
    check("... the uninstall entry", reg_values(UNINST_KEY), None)
    check("... the Start menu entry and both desktop icons",
          [os.path.exists(p) for p in (START_LINK, os.path.join(DESKTOP, LINK), os.path.join(DESKTOP, OLD_LINK))],
          [False, False, False])
    run = reg_values(RUN_KEY) or {}
    check("... both start-up values", (run.get(RUN_VALUE), run.get(OLD_RUN_VALUE)), (None, None))
    check("... and kept settings.json", setting("keysLang"), "hi")
    check("... and the saved text", os.path.isfile(SAVED), True)


if __name__ == "__main__":
    try:
        main()
    finally:
        print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed or not passed else 0)
