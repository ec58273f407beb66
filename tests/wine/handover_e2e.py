#!/usr/bin/env python3
"""The hand-over of a second qolu.exe to the running one under Wine, when port 47821 is not the
first instance's: another program holds 47821 (the first listens elsewhere and records that port
in its data folder, "port"), and a first instance that hangs (its process stopped, so its socket
accepts and never answers). A second start must end within a few seconds either way.
Run by e2e_typing.sh, whose helpers it uses: e2e_typing.sh WIN WORK tests/wine/handover_e2e.py"""
import os, signal, socket, subprocess, sys, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_typing as rig  # noqa: E402
import tray_e2e as tray  # noqa: E402

FEW_SECONDS = 8


def second(*args, timeout=30):
    """A second qolu.exe: (its exit code or None when it did not end, seconds it took)."""
    t0 = time.perf_counter()
    p = rig.start(os.path.join(rig.WIN, "qolu.exe"), *args)
    try:
        code = p.wait(timeout)
    except subprocess.TimeoutExpired:
        rig.stop(p)
        code = None
    return code, time.perf_counter() - t0


def other_program_on_47821():
    """Another program's listener on 127.0.0.1:47821 that accepts and closes at once."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # over the hung case's TIME_WAIT
    s.bind(("127.0.0.1", 47821))
    s.listen(8)

    def serve():
        while True:
            try:
                c, _ = s.accept()
            except OSError:
                return
            c.close()

    threading.Thread(target=serve, daemon=True).start()
    return s


def recorded_port(timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open(os.path.join(rig.DATADIR, "port"), encoding="ascii") as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            time.sleep(0.1)
    return None


def first_on_another_port():
    if os.path.exists(os.path.join(rig.DATADIR, "port")):
        os.remove(os.path.join(rig.DATADIR, "port"))
    other = other_program_on_47821()
    try:
        rig.start_qolu(on=False, lang="kn", engine="classic")
        port = recorded_port()
        rig.check("47821 taken: the first instance records the port it listens on",
                  port is not None and port != 47821, True)
        code, took = second("--switch")
        rig.check(f"... a second start with --switch ends with code 0 within {FEW_SECONDS} s",
                  (code, took <= FEW_SECONDS), (0, True))
        rig.check("... and the first one now types", tray.setting("keysOn", True), True)
    finally:
        other.close()
        rig.stop(rig.qolu)


def hung_first():
    rig.start_qolu(on=False, lang="kn", engine="classic")
    first = rig.qolu
    # Stopped only once it serves: a process stopped before it listens is not a hung one.
    end = time.time() + 15
    while rig.api("/api/hello")[0] != 200 and time.time() < end:
        time.sleep(0.2)
    rig.check("a hung first instance: it served before it hung", rig.api("/api/hello")[0], 200)
    os.kill(first.pid, signal.SIGSTOP)
    try:
        code, took = second("--switch")
        rig.check(f"a hung first instance: a second start ends within {FEW_SECONDS} s",
                  (code is not None, took <= FEW_SECONDS), (True, True))
        print(f"a hung first instance: the second start ended with {code} after {took:.1f} s", flush=True)
    finally:
        os.kill(first.pid, signal.SIGCONT)
        rig.stop(first)


def options():
    """--help, --version and an unknown option: a message box, then the exit code, and nothing
    started (no port recorded, nothing listening)."""
    if os.path.exists(os.path.join(rig.DATADIR, "port")):
        os.remove(os.path.join(rig.DATADIR, "port"))
    for args, want in ((["--help"], 0), (["--version"], 0), (["--bogus"], 2)):
        p = rig.start(os.path.join(rig.WIN, "qolu.exe"), *args)
        box = subprocess.run(["xdotool", "search", "--sync", "--name", "^QOLU by Vant Sila$"],
                             capture_output=True, text=True, timeout=30).stdout.split()
        code = None
        # The box's button takes Return once the box has the focus; on a busy machine the first
        # key can reach the box before it does, so it is pressed again (at most three times).
        for attempt in range(3 if box else 1):
            still = box if attempt == 0 else subprocess.run(
                ["xdotool", "search", "--name", "^QOLU by Vant Sila$"], capture_output=True, text=True).stdout.split()
            for w in still[:1]:
                try:
                    rig.xdo("windowactivate", "--sync", w)
                    rig.xdo("key", "Return")
                except subprocess.CalledProcessError:
                    pass  # the box went meanwhile
            try:
                code = p.wait(15 if attempt == 2 or not box else 5)
                break
            except subprocess.TimeoutExpired:
                pass
        if code is None:
            rig.stop(p)
        rig.check(f"qolu.exe {' '.join(args)}: a message box, then exit code {want}", (bool(box), code), (True, want))
    rig.check("... and nothing was started", os.path.exists(os.path.join(rig.DATADIR, "port")), False)


def main():
    options()
    rig.start_target()
    # The hung case first: the other program's closed connections leave 47821 in TIME_WAIT,
    # where a later qolu.exe could not bind it.
    hung_first()
    first_on_another_port()
    return rig.finish()


if __name__ == "__main__":
    rig.started = time.perf_counter()
    sys.exit(main())
