#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one test program on the xcb platform, on an X display of its own: a
# private Xvfb that picks a free display number itself (-displayfd), so tests
# can run side by side, and that is gone when the program ends.
#
#   run_on_xvfb.sh PROGRAM [ARGUMENT...]
#
# Fails, and says how to install it, when Xvfb is missing.
set -u

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "FAIL: Xvfb is not installed, so this test cannot run on the xcb platform." >&2
    echo "      Install it with: scripts/deps.sh xvfb xauth" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mbwire-xvfb.XXXXXX") || exit 1
xvfb=
finish() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# -terminate: should this script be killed outright, the server still ends
# once the test program, its only client, has gone.
Xvfb -displayfd 3 -nolisten tcp -terminate -screen 0 1280x1024x24 -dpi 96 \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!

# Bounded: 20 s for the server to come up.
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
display=$(tr -dc '0-9' <"$work/display")
if [ -z "$display" ]; then
    echo "FAIL: Xvfb did not start. Its output:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

# Under the sanitizers, what a library of the X stack does at start is not
# ours to report (asan.supp says what and why).
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$(cd "$(dirname "$0")" && pwd)/asan.supp"
fi

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
