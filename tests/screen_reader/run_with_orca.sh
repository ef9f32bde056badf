#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one test program with Orca, Debian's screen reader, listening to it,
# everything private to the run: an X display of its own (a private Xvfb,
# tests/desktop/run_on_desktop.sh), a D-Bus session bus of its own
# (dbus-run-session, which also starts the accessibility bus), its own home, runtime, settings
# and cache directories, and a speech server that speaks nowhere
# (silent_speech.py). Orca's debug log, written line by line, is where the
# program reads what Orca says: its path is in MBWIRE_ORCA_LOG. A copy of it
# stays in the working directory as orca-debug.log.
#
#   run_with_orca.sh PROGRAM [ARGUMENT...]
#
# Orca is ended with SIGINT, which lets it shut down cleanly; the run fails
# when it does not, or when Orca or another tool is missing (saying how to
# install it), never skipping in silence.
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
    missing=
    [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import importlib.util as u; exit(u.find_spec("orca") is None)' 2>/dev/null || missing="$missing orca"
    command -v dbus-run-session >/dev/null 2>&1 || missing="$missing dbus-daemon"
    command -v xdotool >/dev/null 2>&1 || missing="$missing xdotool"
    command -v Xvfb >/dev/null 2>&1 || missing="$missing xvfb"
    if [ -n "$missing" ]; then
        echo "FAIL: this test needs the screen reader Orca and the tools that run it headless;" >&2
        echo "      missing:$missing. Install them with: scripts/deps.sh$missing" >&2
        exit 1
    fi

    private=$(mktemp -d "${TMPDIR:-/tmp}/mbwire-orca.XXXXXX") || exit 1
    trap 'rm -rf "$private"' EXIT
    mkdir -p "$private"/{home,runtime,config,cache,data,settings}
    chmod 700 "$private/runtime"
    export HOME="$private/home" XDG_RUNTIME_DIR="$private/runtime" \
        XDG_CONFIG_HOME="$private/config" XDG_CACHE_HOME="$private/cache" \
        XDG_DATA_HOME="$private/data" GSETTINGS_BACKEND=memory \
        MBWIRE_ORCA_DIR="$private" MBWIRE_ORCA_KEEP_LOG="$PWD/orca-debug.log"
    # No exec: the private directory goes when the run is over.
    bash "$here/../desktop/run_on_desktop.sh" xcb dbus-run-session -- bash "$0" --inside "$@"
    exit $?
fi
shift

dir=$MBWIRE_ORCA_DIR
log="$dir/orca-debug.log"
# Orca's defaults, but for the speech server; no braille display, no sounds.
cat >"$dir/settings/user-settings.conf" <<'JSON'
{
    "general": {"speechServerFactory": "silent_speech", "enableBraille": false, "enableSound": false},
    "profiles": {"default": {"profile": ["Default", "default"],
                             "speechServerFactory": "silent_speech",
                             "enableBraille": false, "enableSound": false}},
    "pronunciations": {},
    "keybindings": {}
}
JSON

/usr/bin/python3 "$here/orca_launcher.py" "$dir/settings" "$log" >"$dir/orca.out" 2>&1 &
orca=$!
stop_orca() {
    # Bounded: 20 s to shut down after SIGINT, then it is killed.
    kill -INT "$orca" 2>/dev/null
    for _ in $(seq 200); do
        kill -0 "$orca" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$orca" 2>/dev/null; then
        kill -KILL "$orca" 2>/dev/null
        wait "$orca" 2>/dev/null
        echo "FAIL: Orca did not end within 20 s of SIGINT" >&2
        return 1
    fi
    wait "$orca"
    local status=$?
    if [ "$status" -ne 0 ] || ! grep -q "ORCA: Shutdown complete" "$log"; then
        echo "FAIL: Orca did not shut down cleanly (exit status $status). Its output:" >&2
        cat "$dir/orca.out" >&2
        return 1
    fi
}
trap 'kill -KILL "$orca" 2>/dev/null' EXIT

# Bounded: 60 s for Orca to listen to the accessibility bus.
ready=
for _ in $(seq 600); do
    if grep -q "ORCA: Starting ATSPI registry" "$log" 2>/dev/null; then
        ready=1
        break
    fi
    kill -0 "$orca" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "FAIL: Orca did not start. Its output:" >&2
    cat "$dir/orca.out" >&2
    tail -n 40 "$log" >&2 2>/dev/null
    exit 1
fi

MBWIRE_ORCA_LOG="$log" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
status=$?
stop_orca || status=1
trap - EXIT
# Kept beside the test for reading afterwards (ctest runs it in its build directory).
cp "$log" "$MBWIRE_ORCA_KEEP_LOG" 2>/dev/null
exit $status
