#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a test program under strace and reports the most descriptors the rest
# of the process held at once beyond its server's peers (descriptor_peak.py
# says how they are counted). Fails when the program fails, or when the
# process held more at once, apart from its threads' own, than the reserve
# counts on (the program prints that number: "the reserve counts on N
# descriptors besides ...").
#
#   measure_descriptors.sh PROGRAM [ARGUMENT...]
set -u

if ! command -v strace >/dev/null 2>&1; then
    echo "FAIL: strace is not installed, so the descriptors cannot be followed." >&2
    echo "      Install it with: scripts/deps.sh strace" >&2
    exit 1
fi
# LeakSanitizer cannot run under ptrace; every other check of the
# sanitizers can.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mbwire-strace.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

strace -f -qq -e signal=none -e trace="$(python3 "$here/descriptor_peak.py" --calls)" \
    -o "$work/trace" "$@" | tee "$work/output"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
    exit "$status"
fi
counted=$(sed -n 's/.*the reserve counts on \([0-9]*\) descriptors besides.*/\1/p' "$work/output")
if [ -z "$counted" ]; then
    echo "FAIL: the program did not say how many descriptors the reserve counts on." >&2
    exit 1
fi
python3 "$here/descriptor_peak.py" --besides-at-most "$counted" "$work/trace"
