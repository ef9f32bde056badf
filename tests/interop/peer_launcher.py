#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs the interop tests' peer programs on the Linux side for the Windows
build, whose tests run under Wine and cannot start Linux programs themselves.

  peer_launcher.py start STATE_DIR PROGRAM...   starts the launcher in the
                                                 background (ctest's fixture)
  peer_launcher.py stop STATE_DIR               ends it and every peer

The launcher listens on 127.0.0.1 at a port the system chooses and writes
"<port> <token>" to STATE_DIR/launcher (readable by this user only); a client
must send the token. It runs only the PROGRAMs it was started with (a bare
name is looked up on PATH) and ends by itself after MAX_SECONDS.

A client sends one JSON line, {"token", "program", "arguments",
"environment"} to run a program, or {"token", "find"} to ask for its path.
The answer is a stream of frames, each a type byte, a 4-byte big-endian
length and that many bytes: F (the path found, or nothing), S (started),
E (could not start: why), O (output: standard output and error together),
X (ended: the exit status, as text). The client may send C to close the
program's standard input and K to kill it; closing the connection kills it.
"""

import json
import os
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

MAX_SECONDS = 3 * 3600

# The peers running, each in a process group of its own.
children = set()
children_lock = threading.Lock()


def frame(kind, payload=b""):
    return kind + struct.pack(">I", len(payload)) + payload


class Client(threading.Thread):
    def __init__(self, connection, token, allowed):
        super().__init__(daemon=True)
        self.connection = connection
        self.token = token
        self.allowed = allowed
        self.lock = threading.Lock()

    def send(self, kind, payload=b""):
        with self.lock:
            try:
                self.connection.sendall(frame(kind, payload))
            except OSError:
                pass

    def run(self):
        with self.connection:
            reader = self.connection.makefile("rb")
            try:
                request = json.loads(reader.readline(65536))
            except ValueError:
                return
            if not isinstance(request, dict) or request.get("token") != self.token:
                return
            if "find" in request:
                self.send(b"F", (self.allowed.get(request["find"]) or "").encode())
                return
            program = self.allowed.get(request.get("program"))
            if not program:
                self.send(b"E", b"not a peer program of the tests")
                return
            self.serve(program, request, reader)

    def serve(self, program, request, reader):
        environment = dict(os.environ)
        environment.update(request.get("environment") or {})
        try:
            child = subprocess.Popen(
                [program] + list(request.get("arguments") or []),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, env=environment, process_group=0)
        except OSError as error:
            self.send(b"E", str(error).encode())
            return
        with children_lock:
            children.add(child.pid)
        self.send(b"S")
        pump = threading.Thread(target=self.pump, args=(child,), daemon=True)
        pump.start()
        while True:
            command = reader.read(1)
            if command == b"C":
                try:
                    child.stdin.close()
                except OSError:
                    pass
                continue
            if command not in (b"K", b""):
                continue
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except OSError:
                pass
            if command == b"":
                break
        pump.join(10)
        with children_lock:
            children.discard(child.pid)

    def pump(self, child):
        while True:
            chunk = child.stdout.read1(65536)
            if not chunk:
                break
            self.send(b"O", chunk)
        self.send(b"X", str(child.wait()).encode())


def end(*_):
    with children_lock:
        for pid in children:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass
    os._exit(0)


def serve(state_dir, programs):
    signal.signal(signal.SIGTERM, end)
    allowed = {}
    for name in programs:
        path = shutil.which(name)
        if path:
            allowed[name] = path
            allowed[path] = path
    token = secrets.token_hex(16)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(1.0)
    state = os.path.join(state_dir, "launcher")
    with open(os.open(state + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(f"{listener.getsockname()[1]} {token}\n")
    os.replace(state + ".new", state)
    deadline = time.monotonic() + MAX_SECONDS
    while time.monotonic() < deadline:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            continue
        connection.settimeout(None)
        Client(connection, token, allowed).start()
    end()


def start(state_dir, programs):
    os.makedirs(state_dir, exist_ok=True)
    stop(state_dir)
    pid = os.fork()
    if pid == 0:
        # The launcher, in a session of its own, with no hold on ctest's pipes.
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        log = os.open(os.path.join(state_dir, "launcher.log"),
                      os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        with open(os.path.join(state_dir, "launcher.pid"), "w") as f:
            f.write(str(os.getpid()))
        try:
            serve(state_dir, programs)
        finally:
            os._exit(0)
    state = os.path.join(state_dir, "launcher")
    for _ in range(100):
        if os.path.exists(state):
            print(f"peer launcher running ({state})")
            return 0
        time.sleep(0.1)
    print("the peer launcher did not start", file=sys.stderr)
    return 1


def stop(state_dir):
    pid_file = os.path.join(state_dir, "launcher.pid")
    try:
        with open(pid_file) as f:
            pid = int(f.read())
        # It kills the peers it started, then itself.
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in ("launcher", "launcher.pid"):
        try:
            os.remove(os.path.join(state_dir, name))
        except OSError:
            pass
    return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "start":
        return start(sys.argv[2], sys.argv[3:])
    if len(sys.argv) == 3 and sys.argv[1] == "stop":
        return stop(sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
