#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""mbwire as an operator meets it on Windows, under Wine on a display of its own.

    installed_program.py SETUP ZIP WORK_DIR

In a Wine prefix made new in WORK_DIR, on a private Xvfb, with Qt's own
`windows` platform:

  1. the setup installs with /S: the program, its DLLs and plugins under
     Program Files, a Start-menu entry, an entry among the installed programs;
  2. the installed mbwire.exe starts (from there alone: no WINEPATH), with the
     platform plugin and the style of its own folder;
  3. typed at with xdotool, it connects to a peer run here on 127.0.0.1 (a
     port the system chose) and sends a frame; the peer checks the exact
     bytes and answers; the log, copied through the clipboard (xclip), shows
     the exchange; a screenshot of the window is taken (WORK_DIR/window.png);
  4. a connect to a port where nothing listens shows the error box, whose
     text Qt copies on Ctrl+C: "Asynchronous socket error 10061.", titled
     "mbwire";
  5. the window closes with exit status 0, and the uninstaller (/S) removes
     everything: no file left under Program Files, no Start-menu entry, no
     entry in the registry;
  6. the zip, unpacked into a new folder, starts mbwire.exe from there.

Every wait is bounded. A failure says what was seen, and leaves the
screenshots (WORK_DIR/*.png) and the log of Wine (WORK_DIR/wine.log).
"""

import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import zipfile

FRAME_TEXT = "00 00 00 00 00 06 FE 03 00 00 00 01"
FRAME = bytes.fromhex(FRAME_TEXT)
# The peer's answer: a read response with a register value of its own.
REPLY = bytes.fromhex("00 00 00 00 00 05 FE 03 02 12 34")
WINDOW_TITLE = "mbwire - Modbus/TCP test tool"
APPLICATION_TITLE = "mbwire"
INSTALL_DIR = "C:\\Program Files\\mbwire"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\mbwire"
FONTS = "/usr/share/wine/fonts"


class CheckFailed(Exception):
    pass


def step(text):
    print(f"installed program: {text}", flush=True)


def wait_for(what, condition, seconds, interval=0.2):
    """Polls condition() until it gives something true, for at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise CheckFailed(f"{what}: not within {seconds} s")
        time.sleep(interval)


class Session:
    def __init__(self, work):
        self.work = os.path.abspath(work)
        self.prefix = os.path.join(self.work, "prefix")
        self.wine_log = open(os.path.join(self.work, "wine.log"), "w")
        self.xvfb = None
        self.display = None
        self.programs = []

    # ---- the display and the prefix

    def start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-dpi", "96", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise CheckFailed("Xvfb did not start (scripts/deps.sh xvfb)")
        self.display = ":" + number.decode().strip()
        step(f"display {self.display} (Xvfb, 1280x1024, 96 dpi)")

    def environment(self):
        env = dict(os.environ)
        for name in list(env):
            if name.startswith(("QT_", "WINEQT_")) or name == "WINEPATH":
                del env[name]
        env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # No menu entries or file types written into the user's desktop.
            "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=",
            "DISPLAY": self.display,
        })
        return env

    def run(self, command, seconds, check=True):
        """Runs a command to its end, for at most `seconds`; its output goes to wine.log."""
        self.wine_log.write(f"$ {' '.join(command)}\n")
        self.wine_log.flush()
        try:
            done = subprocess.run(command, env=self.environment(), timeout=seconds,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  errors="replace")
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"{' '.join(command)}: not done within {seconds} s")
        self.wine_log.write(done.stdout)
        self.wine_log.flush()
        if check and done.returncode != 0:
            raise CheckFailed(f"{' '.join(command)} ended with {done.returncode}:\n{done.stdout}")
        return done

    def make_prefix(self):
        start = time.monotonic()
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.run(["wineboot", "-i"], 300)
        self.run(["wineserver", "-w"], 300)
        for name in os.listdir(FONTS):
            shutil.copy(os.path.join(FONTS, name),
                        os.path.join(self.prefix, "drive_c", "windows", "Fonts"))
        # With no window manager on the display, Wine draws the windows'
        # frames and captions itself, as Windows would.
        self.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Decorated",
                  "/t", "REG_SZ", "/d", "N", "/f"], 60)
        step(f"new Wine prefix in {time.monotonic() - start:.0f} s: {self.prefix}")

    def unix_path(self, windows_path):
        assert windows_path[1:3] == ":\\"
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    # ---- programs, windows, keys and the clipboard

    def start(self, command):
        program = subprocess.Popen(command, env=self.environment(), stdout=self.wine_log,
                                   stderr=subprocess.STDOUT)
        self.programs.append(program)
        return program

    def xdotool(self, *arguments, seconds=10):
        done = subprocess.run(["xdotool", *arguments], env=self.environment(), timeout=seconds,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return done.stdout.strip() if done.returncode == 0 else ""

    def find_window(self, title, seconds=60):
        found = wait_for(f'a window titled "{title}"',
                         lambda: self.xdotool("search", "--onlyvisible", "--name",
                                              f"^{title}$"), seconds)
        return found.split()[0]

    def keys(self, window, *keys):
        self.xdotool("windowfocus", window)
        time.sleep(0.3)
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.15)

    def type(self, window, text):
        self.xdotool("windowfocus", window)
        time.sleep(0.3)
        self.xdotool("type", "--delay", "40", text, seconds=30)
        time.sleep(0.2)

    def clipboard(self):
        try:
            done = subprocess.run(["xclip", "-selection", "clipboard", "-o"],
                                  env=self.environment(), timeout=5, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return ""
        return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""

    def copied_text(self, window, what, wanted, seconds=20):
        """Presses Ctrl+C in the window until the clipboard holds every text in `wanted`."""
        seen = {"text": ""}

        def copied():
            self.keys(window, "ctrl+c")
            seen["text"] = self.clipboard()
            return all(text in seen["text"] for text in wanted)

        try:
            wait_for(what, copied, seconds, interval=0.5)
        except CheckFailed as failure:
            raise CheckFailed(f"{failure}; the clipboard held:\n{seen['text']}")
        return seen["text"]

    def screenshot(self, name):
        path = os.path.join(self.work, name)
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def loaded_files(self, program):
        """The files a Wine process has mapped: the DLLs it loaded, where from."""
        try:
            with open(f"/proc/{program.pid}/maps") as maps:
                return {line.split(None, 5)[5].strip() for line in maps if line.count(" ") >= 5
                        and "/" in line}
        except (OSError, IndexError):
            return set()

    def end(self):
        for program in self.programs:
            if program.poll() is None:
                program.kill()
                program.wait(10)
        if os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "-k"], env=self.environment(), timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(10)
        self.wine_log.close()


class Peer:
    """A device on 127.0.0.1 at a port the system chooses: takes one
    connection, reads one frame and answers it."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(120)
        self.port = self.listener.getsockname()[1]
        self.connected = threading.Event()
        self.received = b""
        self.error = None
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            connection, _ = self.listener.accept()
            self.connected.set()
            connection.settimeout(120)
            while len(self.received) < len(FRAME):
                chunk = connection.recv(4096)
                if not chunk:
                    break
                self.received += chunk
            if self.received == FRAME:
                connection.sendall(REPLY)
            # Held open until the program disconnects.
            while connection.recv(4096):
                pass
            connection.close()
        except OSError as error:
            self.error = error


def check_installed(session, setup):
    install_dir = session.unix_path(INSTALL_DIR)
    start = time.monotonic()
    session.run(["wine", setup, "/S"], 300)
    session.run(["wineserver", "-w"], 120)
    step(f"the setup installed silently in {time.monotonic() - start:.0f} s")
    for name in ["mbwire.exe", "Uninstall.exe", "LICENSE.txt", "README.txt",
                 "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"]:
        if not os.path.isfile(os.path.join(install_dir, name)):
            raise CheckFailed(f"{INSTALL_DIR}: no {name}; it holds {sorted(os.listdir(install_dir))}")
    start_menu = session.unix_path(
        "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\mbwire")
    if not os.path.isfile(os.path.join(start_menu, "mbwire.lnk")):
        raise CheckFailed(f"no Start-menu entry mbwire.lnk in {start_menu}")
    entry = session.run(["wine", "reg", "query", UNINSTALL_KEY], 60, check=False).stdout
    for value in ["DisplayName", "UninstallString", "DisplayVersion"]:
        if value not in entry:
            raise CheckFailed(f"the uninstall entry has no {value}:\n{entry}")
    step(f"installed: {INSTALL_DIR} ({len(os.listdir(install_dir))} entries), the Start-menu "
         "entry, the uninstall entry")
    return install_dir, start_menu


def check_program(session, install_dir):
    peer = Peer()
    refused = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    refused.bind(("127.0.0.1", 0))  # bound, never listening: a connect is refused
    refused_port = refused.getsockname()[1]

    program = session.start(["wine", INSTALL_DIR + "\\mbwire.exe"])
    window = session.find_window(WINDOW_TITLE, 120)
    time.sleep(1.0)
    step(f'the window "{WINDOW_TITLE}" is on the display (X window {window})')

    # Qt's platform plugin and style, and every DLL, from the program's own folder.
    loaded = session.loaded_files(program)
    for name in ["platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "Qt6Widgets.dll"]:
        if os.path.join(install_dir, name) not in loaded:
            raise CheckFailed(f"{name} was not loaded from {install_dir}; loaded: "
                              + ", ".join(sorted(p for p in loaded if p.lower().endswith(".dll"))))
    step("platforms/qwindows.dll, styles/qwindowsvistastyle.dll and the Qt DLLs loaded from "
         "the program's folder")

    # Focus starts in the ip field; the tab order is ip, port, Connect, msg, Send, log.
    session.type(window, "127.0.0.1")
    session.keys(window, "Tab", "ctrl+a")
    session.type(window, str(peer.port))
    session.keys(window, "Tab", "space")
    if not peer.connected.wait(30):
        session.screenshot("failed-connect.png")
        raise CheckFailed(f"the program did not connect to the peer on 127.0.0.1:{peer.port}")
    step(f"connected to the peer on 127.0.0.1:{peer.port}")
    session.keys(window, "Tab")
    session.type(window, FRAME_TEXT)
    session.keys(window, "Tab", "space")
    wait_for("the frame at the peer", lambda: len(peer.received) >= len(FRAME) or peer.error,
             30)
    if peer.received != FRAME:
        raise CheckFailed(f"the peer received {peer.received.hex(' ')}, not {FRAME.hex(' ')}")
    step(f"the peer received exactly {peer.received.hex(' ').upper()}")

    # The log, selected and copied.
    reply_line = "-Receive-  " + " ".join(f"{b:02X}" for b in REPLY)
    session.keys(window, "Tab", "ctrl+a")
    log = session.copied_text(window, "the exchange in the log",
                              ["OnConnecting", "OnConnect", "-Send-       " + FRAME_TEXT,
                               reply_line])
    lines = [line for line in log.splitlines() if line.strip()]
    step("the log, through the clipboard, ends with:\n    " + "\n    ".join(lines[-6:]))
    # The caret to the end, which takes the selection away, for the picture.
    session.keys(window, "ctrl+End")
    time.sleep(0.5)
    shot = session.screenshot("window.png")
    step(f"screenshot: {shot}")

    # Disconnect (after the log), then back to the port (log, msg, Connect, port).
    session.keys(window, "Tab", "space")
    session.keys(window, "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "ctrl+a")
    session.type(window, str(refused_port))
    session.keys(window, "Tab", "space")
    try:
        box = session.find_window(APPLICATION_TITLE, 30)
    except CheckFailed:
        session.screenshot("failed-refused.png")
        raise
    session.screenshot("error-box.png")
    text = session.copied_text(box, "the error box's text",
                               ["Asynchronous socket error 10061.", APPLICATION_TITLE])
    step("the error box, copied with Ctrl+C:\n    "
         + "\n    ".join(line for line in text.splitlines() if line.strip()))
    session.keys(box, "Return")
    refused.close()

    # Closing the window ends the program with status 0.
    session.run(["wine", "taskkill", "/im", "mbwire.exe"], 60, check=False)
    try:
        status = program.wait(60)
    except subprocess.TimeoutExpired:
        raise CheckFailed("the program did not end within 60 s of its window being closed")
    if status != 0:
        raise CheckFailed(f"the program ended with status {status}")
    step("the window closed; exit status 0")


def check_uninstalled(session, install_dir, start_menu):
    start = time.monotonic()
    session.run(["wine", INSTALL_DIR + "\\Uninstall.exe", "/S"], 120)
    # The uninstaller finishes from a copy of itself: wait for every program.
    session.run(["wineserver", "-w"], 120)
    left = []
    for root, _, files in os.walk(install_dir):
        left += [os.path.join(root, f) for f in files]
    if os.path.exists(install_dir):
        raise CheckFailed(f"{INSTALL_DIR} is still there after uninstalling, with {left}")
    if os.path.exists(start_menu):
        raise CheckFailed(f"the Start-menu folder is still there: {os.listdir(start_menu)}")
    entry = session.run(["wine", "reg", "query", UNINSTALL_KEY], 60, check=False)
    if entry.returncode == 0:
        raise CheckFailed(f"the uninstall entry is still in the registry:\n{entry.stdout}")
    step(f"uninstalled silently in {time.monotonic() - start:.0f} s: no file under "
         f"{INSTALL_DIR}, no Start-menu entry, no uninstall entry")


def check_zip(session, archive):
    folder = session.unix_path("C:\\unpacked")
    shutil.rmtree(folder, ignore_errors=True)
    with zipfile.ZipFile(archive) as z:
        z.extractall(folder)
        top = {name.split("/")[0] for name in z.namelist()}
    if len(top) != 1:
        raise CheckFailed(f"the zip holds more than one folder: {sorted(top)}")
    program_dir = os.path.join(folder, top.pop())
    windows_dir = "C:\\unpacked\\" + os.path.basename(program_dir)
    program = session.start(["wine", windows_dir + "\\mbwire.exe"])
    session.find_window(WINDOW_TITLE, 120)
    loaded = session.loaded_files(program)
    if os.path.join(program_dir, "platforms", "qwindows.dll") not in loaded:
        raise CheckFailed("the program from the zip did not load its own platform plugin")
    session.run(["wine", "taskkill", "/im", "mbwire.exe"], 60, check=False)
    status = program.wait(60)
    if status != 0:
        raise CheckFailed(f"the program from the zip ended with status {status}")
    step(f"the zip, unpacked into {windows_dir}, starts mbwire.exe with the DLLs beside it")


def main():
    if len(sys.argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    setup, archive, work = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(work, exist_ok=True)
    session = Session(work)
    try:
        session.start_display()
        session.make_prefix()
        install_dir, start_menu = check_installed(session, setup)
        check_program(session, install_dir)
        check_uninstalled(session, install_dir, start_menu)
        check_zip(session, archive)
    except (CheckFailed, subprocess.TimeoutExpired, OSError) as failure:
        if session.display:
            step(f"screenshot at the failure: {session.screenshot('failure.png')}")
        print(f"installed program: FAILED: {failure}", flush=True)
        print(f"(Wine's output: {session.wine_log.name})", flush=True)
        return 1
    finally:
        session.end()
    print("installed program: every check passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
