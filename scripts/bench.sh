#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (Release, in build-bench) and runs them all on a
# virtual X display, then prints one table of every figure and goal.
#
# Usage: scripts/bench.sh [--short] [--day] [--week] [--long] [--wine]
#   --short  tiny counts and one run each: shows that everything runs; the
#            figures mean nothing (no earlier builds are made for it)
#   --day    also a day of a 10 ms cycle in the log (two or three minutes)
#   --week   also a week of it, and the operations on that log (a few minutes)
#   --long   both
#   --wine   instead, the round trip, the cycle, the flood, the server's
#            reply and the start-up on Linux and, right after each, the same benchmark built for
#            Windows (scripts/windows.sh build) under Wine, on Qt's windows
#            platform on an Xvfb, in a Wine prefix of its own; the Wine rows
#            are marked "under Wine"
#
# Every log benchmark also runs its work on the baseline, the QPlainTextEdit
# log mbwire had before (bench/baseline/). Start-up is measured against
# minimal windows and against mbwire as it was at earlier commits, built here
# from the repository's own history (build-bench/baseline/<commit>/, only the
# mbwire target, Release).
#
# The logs of each benchmark go to build-bench/bench-logs/. The exit status is
# 1 when a correctness check of a benchmark failed (a missed goal is no failure).
set -euo pipefail
cd "$(dirname "$0")/.."

short=()
day=0
week=0
wine=0
for arg in "$@"; do
    case "$arg" in
    --short) short=(--short) ;;
    --day) day=1 ;;
    --week) week=1 ;;
    --long) day=1 week=1 ;;
    --wine) wine=1 ;;
    *)
        echo "usage: $0 [--short] [--day] [--week] [--long] [--wine]" >&2
        exit 2
        ;;
    esac
done

# Earlier builds for the start-up figures: the commit before the log's
# store and view work began, and main just before the new log replaced the
# QPlainTextEdit (the same build flags as today, so only the log differs).
baselines=(924c155 eafd7a3)

scripts/deps.sh xvfb xauth libx11-dev

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMBWIRE_BENCH=ON -DBUILD_TESTING=OFF
cmake --build build-bench --target mbwire bench_log_append bench_receive_flood bench_round_trip \
    bench_cycle bench_server_reply bench_startup bench_minimal_window bench_minimal_text_window \
    bench_log_day bench_log_week bench_log_bad_input bench_log_store

# Builds mbwire as it was at a commit: its files from git, its own CMake, Release.
build_baseline() {
    local commit src build sha
    commit=$1
    sha=$(git rev-parse --verify "$commit^{commit}")
    src=build-bench/baseline/$commit-src
    build=build-bench/baseline/$commit
    if [ "$(cat "$src/.commit" 2>/dev/null)" != "$sha" ]; then
        rm -rf "$src"
        mkdir -p "$src"
        git archive "$sha" | tar -x -C "$src"
        echo "$sha" >"$src/.commit"
    fi
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target mbwire
}
baseline_args=()
if [ ${#short[@]} -eq 0 ] && [ "$wine" -eq 0 ]; then
    for commit in "${baselines[@]}"; do
        build_baseline "$commit"
        baseline_args+=(--baseline "$commit=build-bench/baseline/$commit/mbwire")
    done
fi

logs=build-bench/bench-logs
mkdir -p "$logs"
rm -f "$logs"/*.txt
failed=()
ran=()
started=$SECONDS
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# Every benchmark with a window runs the real window on Xvfb (the xcb
# platform, as on a desktop); start-up starts its own Xvfb, and the store
# needs no display.
display=(env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96")
run() {
    local name=$1
    shift
    echo "== $name"
    ran+=("$name")
    set +e
    "$@" 2>&1 | grep --line-buffered -v 'XDG_RUNTIME_DIR' | tee "$logs/$name.txt"
    local status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -ne 0 ]; then
        failed+=("$name")
    fi
}

# The Windows build of the same benchmarks, each run under Wine right after
# its Linux twin: Qt's windows platform on an Xvfb like the Linux one, in a
# prefix made once here (build-windows/bench-prefix), the DLLs found through
# WINEPATH. Wine's rows are renamed "<benchmark>, under Wine".
if [ "$wine" -eq 1 ]; then
    scripts/windows.sh build
    windows=build-windows
    wine_prefix=$PWD/$windows/bench-prefix
    # Made as the tests' prefix is, then left with nothing running, so that
    # its desktop comes up with the first program, on that program's Xvfb.
    sh tests/wine/wine_prefix.sh make "$wine_prefix" "$windows/hold_wine_prefix.exe"
    sh tests/wine/wine_prefix.sh end "$wine_prefix"
    wine_path=$(cat "$windows/wine-path.txt")
    wine_env=(env WINEPREFIX="$wine_prefix" WINEDEBUG=-all
        WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" WINEPATH="$wine_path")
    under_wine() {
        local name=$1
        shift
        run "$name.wine" "${wine_env[@]}" "$@"
        # Wine's desktop goes with the last program, before the next display.
        env WINEPREFIX="$wine_prefix" wineserver -w
        sed -i 's/^ROW|\([^|]*\)|/ROW|\1, under Wine|/' "$logs/$name.wine.txt"
    }
    for name in bench_round_trip bench_cycle bench_receive_flood bench_server_reply; do
        run "$name" "${display[@]}" "build-bench/bench/$name" "${short[@]}"
        under_wine "$name" "${display[@]}" wine "$windows/$name.exe" "${short[@]}"
    done
    run bench_startup build-bench/bench/bench_startup build-bench/mbwire \
        build-bench/bench/bench_minimal_window build-bench/bench/bench_minimal_text_window \
        "${short[@]}"
    under_wine bench_startup "${display[@]}" wine "$windows/bench_startup.exe" "$windows/mbwire.exe" \
        "$windows/bench_minimal_window.exe" "$windows/bench_minimal_text_window.exe" "${short[@]}"
    sh tests/wine/wine_prefix.sh end "$wine_prefix"
    wine_version="; $(wine --version 2>/dev/null | grep -v wine32)"
else
run bench_log_append "${display[@]}" build-bench/bench/bench_log_append "${short[@]}"
run bench_receive_flood "${display[@]}" build-bench/bench/bench_receive_flood "${short[@]}"
run bench_round_trip "${display[@]}" build-bench/bench/bench_round_trip "${short[@]}"
run bench_cycle "${display[@]}" build-bench/bench/bench_cycle "${short[@]}"
run bench_server_reply "${display[@]}" build-bench/bench/bench_server_reply "${short[@]}"
run bench_startup build-bench/bench/bench_startup build-bench/mbwire \
    build-bench/bench/bench_minimal_window build-bench/bench/bench_minimal_text_window \
    "${baseline_args[@]}" "${short[@]}"
run bench_log_bad_input "${display[@]}" build-bench/bench/bench_log_bad_input "${short[@]}"
run bench_log_store build-bench/bench/bench_log_store "${short[@]}"
# Each log in a process of its own, so that each memory figure is a whole program's.
if [ "$day" -eq 1 ]; then
    run bench_log_day "${display[@]}" build-bench/bench/bench_log_day "${short[@]}"
    run bench_log_day_baseline "${display[@]}" build-bench/bench/bench_log_day --baseline \
        "${short[@]}"
fi
if [ "$week" -eq 1 ]; then
    run bench_log_week "${display[@]}" build-bench/bench/bench_log_week "${short[@]}"
    run bench_log_week_baseline "${display[@]}" build-bench/bench/bench_log_week --baseline \
        "${short[@]}"
fi
fi

echo
echo "Command: scripts/bench.sh $*"
virtual=
grep -qw hypervisor /proc/cpuinfo && virtual=", a virtual machine"
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p') (family $(lscpu | sed -n 's/^CPU family: *//p')," \
    "model $(lscpu | sed -n 's/^Model: *//p')), $(nproc) cores," \
    "$(lscpu | sed -n 's/^Thread(s) per core: *//p') thread(s) per core$virtual;" \
    "$(free -m | awk '/^Mem:/ {printf "%.1f GiB", $2 / 1024}') memory;" \
    "$(uname -sr); $(sed -n 's/^PRETTY_NAME="\(.*\)"/\1/p' /etc/os-release)"
echo "Software: Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo '?');" \
    "$(c++ --version | head -n 1); Xvfb $(dpkg-query -W -f='${Version}' xvfb 2>/dev/null || echo '?');" \
    "zstd $(pkg-config --modversion libzstd 2>/dev/null || echo '?')${wine_version:-}"
echo "Load average (1, 5, 15 min): $load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at" \
    "the end; $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s of benchmarks"
echo
echo "| Benchmark | Figure | Value | Goal | Verdict |"
echo "|---|---|---|---|---|"
for name in "${ran[@]}"; do cat "$logs/$name.txt"; done | awk -F'|' '$1 == "ROW" { printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }'
echo
if [ ${#failed[@]} -gt 0 ]; then
    echo "Correctness checks failed in: ${failed[*]} (see $logs/)"
    exit 1
fi
echo "Every correctness check held."
