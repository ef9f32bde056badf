#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The most descriptors a program held at once beyond its server's peers.

Reads the output of
    strace -f -o TRACE -e trace=<the calls in TRACED_CALLS> PROGRAM
and follows the descriptor table of PROGRAM's process (its threads share it;
child processes have tables of their own and are left out). From the
server's first listen() on, every descriptor that accept() returns on the
listening socket is a peer's; everything else is the rest of the process.
Prints, beyond the descriptors open at listen():

  peak          the most the rest of the process held at once;
  threads       how many of those were the descriptor of a thread started
                after listen() (one eventfd each for the event dispatcher of
                a thread of Qt's pool), at that moment;
  besides       the most held at once apart from such threads' descriptors;

with what was open at each of the two peaks. With --besides-at-most N it
fails (exit status 1) when `besides` is above N.
"""
import argparse
import re
import sys

TRACED_CALLS = (
    "open,openat,openat2,creat,memfd_create,eventfd,eventfd2,pipe,pipe2,socket,socketpair,"
    "accept,accept4,dup,dup2,dup3,fcntl,epoll_create,epoll_create1,inotify_init,inotify_init1,"
    "timerfd_create,signalfd,signalfd4,pidfd_open,pidfd_getfd,userfaultfd,memfd_secret,"
    "perf_event_open,fanotify_init,io_uring_setup,close,close_range,recvmsg,recvmmsg,listen,"
    "clone,clone3,fork,vfork")

LINE = re.compile(r"^(\d+)\s+(.*)$")
CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+|\?)(.*)$")
UNFINISHED = re.compile(r"^(.*) <unfinished \.\.\.>$")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")
FD_LIST = re.compile(r"\[(\d+(?:,\s*\d+)*)\]")
SCM_RIGHTS = re.compile(r"cmsg_type=SCM_RIGHTS, cmsg_data=\[([\d,\s]+)\]")
NEW_DESCRIPTOR = {
    "open", "openat", "openat2", "creat", "memfd_create", "eventfd", "eventfd2", "socket",
    "accept", "accept4", "dup", "epoll_create", "epoll_create1", "inotify_init", "inotify_init1",
    "timerfd_create", "signalfd", "signalfd4", "pidfd_open", "pidfd_getfd", "userfaultfd",
    "memfd_secret", "perf_event_open", "fanotify_init", "io_uring_setup"}


def calls(lines):
    """(tid, name, arguments, result) of each finished call, in order."""
    pending = {}
    for raw in lines:
        match = LINE.match(raw.rstrip("\n"))
        if not match:
            continue
        tid, rest = int(match.group(1)), match.group(2)
        unfinished = UNFINISHED.match(rest)
        if unfinished:
            pending[tid] = unfinished.group(1)
            continue
        resumed = RESUMED.match(rest)
        if resumed:
            rest = pending.pop(tid, resumed.group(1) + "(") + resumed.group(2)
        call = CALL.match(rest)
        if call:
            yield tid, call.group(1), call.group(2), call.group(3)


def measure(lines):
    table = {}       # descriptor -> what made it
    owner = {}       # descriptor -> thread that made it
    peers = set()
    process = None   # the threads of PROGRAM's process
    listener = None
    baseline = None
    late_threads = set()
    best = {"peak": (-1, None, 0), "besides": (-1, None, 0)}

    def add(fd, tid, what):
        table[fd] = what
        owner[fd] = tid

    def remove(fd):
        table.pop(fd, None)
        owner.pop(fd, None)
        peers.discard(fd)

    for tid, name, args, result in calls(lines):
        if process is None:
            process = {tid}
        if tid not in process:
            continue
        ok = result not in ("?",) and not result.startswith("-")
        value = int(result) if ok else -1
        if name in ("clone", "clone3", "fork", "vfork"):
            if ok and value > 0 and "CLONE_FILES" in args:
                process.add(value)
                if baseline is not None:
                    late_threads.add(value)
            continue
        if not ok:
            continue
        first = args.split(",")[0].strip()
        if name in NEW_DESCRIPTOR:
            detail = ""
            quoted = re.search(r'"([^"]*)"', args)
            if quoted:
                detail = " " + quoted.group(1)
            elif name == "socket":
                detail = " " + first
            add(value, tid, name + detail)
            if name in ("accept", "accept4") and listener is not None and first == str(listener):
                peers.add(value)
        elif name in ("pipe", "pipe2", "socketpair"):
            pair = FD_LIST.search(args)
            if pair:
                for fd in pair.group(1).split(","):
                    add(int(fd), tid, name)
        elif name in ("dup2", "dup3"):
            remove(value)
            add(value, tid, "%s of %s" % (name, first))
        elif name == "fcntl" and "F_DUPFD" in args:
            add(value, tid, "fcntl dup of %s" % first)
        elif name in ("recvmsg", "recvmmsg"):
            for group in SCM_RIGHTS.findall(args):
                for fd in group.split(","):
                    add(int(fd), tid, "received over %s" % first)
        elif name == "close":
            remove(int(first))
        elif name == "close_range" and "CLOSE_RANGE_CLOEXEC" not in args:
            low, high = (int(x.strip().rstrip("U"), 0) for x in args.split(",")[:2])
            for fd in [fd for fd in table if low <= fd <= high]:
                remove(fd)
        elif name == "listen" and listener is None:
            listener = int(first)
            baseline = set(table)

        if baseline is None:
            continue
        extra = [fd for fd in table if fd not in baseline and fd not in peers]
        of_threads = [fd for fd in extra if owner[fd] in late_threads]
        for key, count in (("peak", len(extra)), ("besides", len(extra) - len(of_threads))):
            if count > best[key][0]:
                shown = [fd for fd in extra if key == "peak" or fd not in of_threads]
                best[key] = (count, {fd: table[fd] for fd in shown}, len(of_threads))
    return baseline, best


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("trace", nargs="?", help="strace's output (-f -o TRACE)")
    parser.add_argument("--calls", action="store_true",
                        help="print the system calls to trace (strace -e trace=...) and end")
    parser.add_argument("--besides-at-most", type=int, metavar="N")
    options = parser.parse_args()
    if options.calls:
        print(TRACED_CALLS)
        return 0
    if not options.trace:
        parser.error("the trace is missing")
    with open(options.trace, errors="replace") as trace:
        baseline, best = measure(trace)
    if baseline is None:
        print("FAIL: the program never listened", file=sys.stderr)
        return 1
    peak, at_peak, threads = best["peak"]
    besides, at_besides, threads_then = best["besides"]
    print("descriptors open at listen(): %d" % len(baseline))
    print("peak beyond them and the peers: %d (%d of them threads' own)" % (peak, threads))
    print("besides threads' own: %d" % besides)
    for title, held in (("at the peak", at_peak), ("at the peak besides threads", at_besides)):
        print("open %s:" % title)
        for fd in sorted(held or {}):
            print("  %4d  %s" % (fd, held[fd]))
    if options.besides_at_most is not None and besides > options.besides_at_most:
        print("FAIL: the rest of the process held %d descriptors at once besides its threads' "
              "own; the reserve counts on at most %d" % (besides, options.besides_at_most),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
