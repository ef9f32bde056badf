#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one test program on a window system of its own, as a desktop runs it,
# and ends that window system with the program:
#
#   xcb      a private Xvfb that picks a free display number itself
#            (-displayfd), so tests can run side by side;
#   wayland  a private weston, with its own runtime directory and socket,
#            on its X11 backend on a private Xvfb as above. Weston's headless
#            backend has no seat: no window there ever gets the keyboard or
#            the clipboard, and Qt 6.4 crashes when a line edit draws its
#            caret without a seat (its text-input support reads the missing
#            seat). A desktop always has a seat; the X11 backend makes one
#            from the X server's keyboard and pointer. The program itself
#            sees no X display: only the Wayland socket.
#
#   run_on_desktop.sh [--size WxH] [--scale N] xcb|wayland PROGRAM [ARGUMENT...]
#
# --size is the screen in device pixels (default 1280x1024); --scale the
# whole scale the desktop asks for (default 1): weston's output scale on
# wayland, QT_SCALE_FACTOR on xcb, where X has no scale of its own.
#
# Fails, and says how to install it, when Xvfb, weston or Qt's Wayland
# plugin is missing; prints the window system's own output when it does not
# start or when the program fails.
set -u

size=1280x1024
scale=1
while [ $# -gt 0 ]; do
    case "$1" in
        --size) size=$2; shift 2 ;;
        --scale) scale=$2; shift 2 ;;
        *) break ;;
    esac
done
platform=${1:-}
shift || true
if [ "$platform" != xcb ] && [ "$platform" != wayland ] || [ $# -eq 0 ]; then
    echo "usage: run_on_desktop.sh [--size WxH] [--scale N] xcb|wayland PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
width=${size%x*}
height=${size#*x}

missing() {
    echo "FAIL: $1 is not installed, so this test cannot run on the $platform platform." >&2
    echo "      Install it with: scripts/deps.sh $2" >&2
    exit 1
}
command -v Xvfb >/dev/null 2>&1 || missing Xvfb "xvfb xauth"
if [ "$platform" = wayland ]; then
    command -v weston >/dev/null 2>&1 || missing weston weston
    # MBWIRE_QT_PLATFORMS (from ctest) is where Qt looks for its platform plugins.
    if [ -n "${MBWIRE_QT_PLATFORMS:-}" ] && ! [ -e "$MBWIRE_QT_PLATFORMS/libqwayland-generic.so" ]; then
        missing "Qt's Wayland platform plugin" qt6-wayland
    fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mbwire-$platform.XXXXXX") || exit 1
chmod 700 "$work" # weston wants its runtime directory private
xvfb=
weston=
finish() {
    local pid
    for pid in $weston $xvfb; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Prints what the window system said, with a heading.
show_log() {
    local file
    for file in "$work"/*.log; do
        [ -s "$file" ] || continue
        echo "---- $(basename "$file" .log) said:" >&2
        tail -n 60 "$file" >&2
    done
}

# -terminate: should this script be killed outright, the server still ends
# once its only client (the test program, or weston) has gone.
Xvfb -displayfd 3 -nolisten tcp -terminate -screen 0 "${width}x${height}x24" -dpi 96 \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!

# Bounded: 20 s for the server to come up.
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
display=$(tr -dc '0-9' <"$work/display")
if [ -z "$display" ]; then
    echo "FAIL: Xvfb did not start." >&2
    show_log
    exit 1
fi

# Under the sanitizers, what a library of the window system's stack does at
# start is not ours to report (asan.supp says what and why). On wayland, Qt
# 6.4's plugin leaves memory behind at exit that only frames of our own could
# name: every text put on the clipboard stays with the compositor's data
# source (QWaylandClipboard never frees the QMimeData, and libwayland still
# holds the source at exit), and Mesa's EGL driver, which Qt starts to learn
# whether windows are decorated, is unloaded with what it allocated. So the
# leak check is left to the offscreen and xcb runs of the same programs;
# every other check of the sanitizers stays on.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$(cd "$(dirname "$0")" && pwd)/asan.supp"
    if [ "$platform" = wayland ]; then
        export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
    fi
fi

if [ "$platform" = xcb ]; then
    if [ "$scale" != 1 ]; then
        export QT_SCALE_FACTOR=$scale
    fi
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
    status=$?
    [ "$status" -eq 0 ] || show_log
    exit "$status"
fi

# A desktop shell (panel, background, placement, focus) as on a desktop;
# never idle, so that no lock screen comes up during a long test.
socket=mbwire-wayland
env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET DISPLAY=":$display" XDG_RUNTIME_DIR="$work" \
    weston --backend=x11-backend.so --use-pixman --no-config --idle-time=0 \
    --socket="$socket" --width="$((width / scale))" --height="$((height / scale))" --scale="$scale" \
    --log="$work/weston.log" >"$work/weston-clients.log" 2>&1 &
weston=$!

# Bounded: 20 s for the compositor's socket to appear.
for _ in $(seq 200); do
    [ -S "$work/$socket" ] && break
    kill -0 "$weston" 2>/dev/null || break
    sleep 0.1
done
if ! [ -S "$work/$socket" ] || ! kill -0 "$weston" 2>/dev/null; then
    echo "FAIL: weston did not start." >&2
    show_log
    exit 1
fi

env -u DISPLAY XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$@"
status=$?
if ! kill -0 "$weston" 2>/dev/null; then
    echo "FAIL: weston ended while the test ran." >&2
    status=1
fi
[ "$status" -eq 0 ] || show_log
exit "$status"
