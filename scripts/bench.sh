#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (Release, in build-bench) and runs them all on a
# virtual X display, then prints one table of every figure and goal.
#
# Usage: scripts/bench.sh [--short] [--day]
#   --short  tiny counts and one run each: shows that everything runs; the
#            figures mean nothing
#   --day    also appends a day of a 10 ms cycle to the log (about 20 minutes)
#
# The logs of each benchmark go to build-bench/bench-logs/. The exit status is
# 1 when a correctness check of a benchmark failed (a missed goal is no failure).
set -euo pipefail
cd "$(dirname "$0")/.."

short=()
day=0
for arg in "$@"; do
    case "$arg" in
    --short) short=(--short) ;;
    --day) day=1 ;;
    *)
        echo "usage: $0 [--short] [--day]" >&2
        exit 2
        ;;
    esac
done

scripts/deps.sh xvfb xauth libx11-dev

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMBWIRE_BENCH=ON -DBUILD_TESTING=OFF
cmake --build build-bench --target mbwire bench_log_append bench_receive_flood bench_round_trip \
    bench_cycle bench_server_reply bench_startup bench_minimal_window bench_minimal_text_window \
    bench_log_day bench_log_store

logs=build-bench/bench-logs
mkdir -p "$logs"
rm -f "$logs"/*.txt
failed=()
ran=()

# Benchmarks 1 to 5 run in the real window on Xvfb (the xcb platform, as on a
# desktop); benchmark 6 starts its own Xvfb.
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

run bench_log_append "${display[@]}" build-bench/bench/bench_log_append "${short[@]}"
run bench_receive_flood "${display[@]}" build-bench/bench/bench_receive_flood "${short[@]}"
run bench_round_trip "${display[@]}" build-bench/bench/bench_round_trip "${short[@]}"
run bench_cycle "${display[@]}" build-bench/bench/bench_cycle "${short[@]}"
run bench_server_reply "${display[@]}" build-bench/bench/bench_server_reply "${short[@]}"
run bench_log_store build-bench/bench/bench_log_store "${short[@]}"
run bench_startup build-bench/bench/bench_startup build-bench/mbwire \
    build-bench/bench/bench_minimal_window build-bench/bench/bench_minimal_text_window "${short[@]}"
if [ "$day" -eq 1 ]; then
    run bench_log_day "${display[@]}" build-bench/bench/bench_log_day "${short[@]}"
fi

echo
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores," \
    "$(free -g | awk '/^Mem:/ {print $2}') GiB memory; Qt $(qtpaths6 --qt-version 2>/dev/null ||
        pkg-config --modversion Qt6Core 2>/dev/null || echo '?');" \
    "$(c++ --version | head -n 1); $(uname -sr)"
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
