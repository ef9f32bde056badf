#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test run, as CI does it (.ci/run calls exactly this), in order:
#   0. installing the packages that are missing (scripts/deps.sh): the
#      independent Modbus peers of the interop tests, clang, Debian's package
#      checkers, Xvfb, weston and strace included
#   1. every C and C++ source formatted by the .clang-format at the root
#   2. the normal Debug build and the whole ctest suite, with every
#      benchmark in its short mode (bench_*: tiny counts, checks only)  (build-test/)
#   3. the whole suite again, built with AddressSanitizer and UBSan  (build-asan/)
#   4. each libFuzzer target for a bounded run on its seed corpus    (build-fuzz/)
#   5. the Windows build and its suite under Wine (scripts/windows.sh) (build-windows/)
# Once the packages are in, every stage runs; the script fails when any of
# them failed.
#
#   scripts/test.sh                  all stages
#   scripts/test.sh fuzz [SECONDS]   the packages, then only the fuzz targets,
#                                    each for SECONDS (default 3600) with no
#                                    bound on runs
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=${1:-all}
case "$mode" in
    all) ;;
    fuzz) fuzz_seconds=${2:-3600} ;;
    *)
        echo "usage: scripts/test.sh [fuzz [SECONDS]]" >&2
        exit 2
        ;;
esac

fuzz_targets=(integer_syntax frame_parser log_store)
declare -A fuzz_max_len=([integer_syntax]=4096 [frame_parser]=8192 [log_store]=4096)

summary=()
failed=0

# Runs one stage, timed; a failure is counted (and returned) and the next
# stage still runs.
stage() {
    local name=$1
    shift
    local start=$SECONDS
    echo
    echo "==== $name"
    if "$@"; then
        summary+=("$name: passed in $((SECONDS - start)) s")
    else
        summary+=("$name: FAILED after $((SECONDS - start)) s")
        failed=$((failed + 1))
        return 1
    fi
}

# The packaging check (install_layout) builds the .deb with dpkg-dev and runs
# lintian, desktop-file-validate and appstreamcli on it; man-db renders the
# manual page for lintian. The desktop tests run on xcb under a private Xvfb
# and on wayland under a private weston (with Qt's Wayland plugin), and follow
# the descriptors with strace; the start-up benchmark's short mode starts an
# Xvfb of its own and watches it with Xlib. The screen reader test runs Orca
# on the accessibility bus of a D-Bus session of its own and presses keys with
# xdotool. The Windows build takes MinGW-w64 and the host's Qt tools, and
# runs its suite under Wine with Wine's fonts.
install_packages() {
    scripts/deps.sh python3-pymodbus libmodbus-dev packetsender socat clang libclang-rt-14-dev \
        clang-format dpkg-dev lintian desktop-file-utils appstream man-db xvfb xauth libx11-dev \
        weston qt6-wayland strace orca at-spi2-core dbus-daemon xdotool \
        g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev-tools xz-utils wine wine64 fonts-wine
}

# The last line ctest printed about the whole run.
ctest_result() {
    grep -E "tests passed|tests failed" "$1" | tail -n 1
}

format_check() {
    git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
}

debug_suite() {
    rm -f build-test/ctest.log
    # The benchmarks are built and run in their short mode here, so that
    # they cannot rot; their figures mean nothing in a Debug build.
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMBWIRE_BENCH=ON &&
        cmake --build build-test &&
        (cd build-test &&
            QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j2 |
            tee ctest.log; exit "${PIPESTATUS[0]}")
}

sanitized_suite() {
    # Any report ends the process that made it, and so fails its test. Leaks
    # that Qt and the libraries under it keep until exit are suppressed by
    # name of their own frames only (tests/interop/lsan.supp).
    # No benchmarks here: the Debug suite already runs their short modes, and
    # the start-up benchmark runs the program on xcb, where libxkbcommon-x11
    # trips strict_string_checks (a strndup past a string's end) before
    # mbwire's own code runs.
    rm -f build-asan/ctest.log
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMBWIRE_SANITIZE=ON -DMBWIRE_BENCH=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
        cmake --build build-asan &&
        (cd build-asan &&
            export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1" &&
            export LSAN_OPTIONS="suppressions=$root/tests/interop/lsan.supp:print_suppressions=0" &&
            export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" &&
            QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j2 |
            tee ctest.log; exit "${PIPESTATUS[0]}")
}

# Builds the fuzz targets and runs each on its seed corpus (fuzz/corpus/<t>/,
# read only) and its working corpus (build-fuzz/corpus/<t>/, kept between
# runs). Arguments: seconds per target, runs per target (-1: no bound).
fuzz() {
    local seconds=$1 runs=$2
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMBWIRE_FUZZ=ON \
        -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ || return 1
    cmake --build build-fuzz --target "${fuzz_targets[@]/#/fuzz_}" || return 1
    local t ok=0
    for t in "${fuzz_targets[@]}"; do
        mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t"
        if [ "$runs" -lt 0 ]; then
            echo "---- fuzz_$t: for $seconds s"
        else
            echo "---- fuzz_$t: up to $runs runs, at most $seconds s"
        fi
        if build-fuzz/fuzz/fuzz_$t -runs="$runs" -max_total_time="$seconds" \
            -max_len="${fuzz_max_len[$t]}" -dict=fuzz/syntax.dict -print_final_stats=1 \
            -artifact_prefix="build-fuzz/artifacts/$t/" \
            "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"build-fuzz/fuzz_$t.log" 2>&1; then
            echo "fuzz_$t: $(grep -E 'stat::number_of_executed_units' "build-fuzz/fuzz_$t.log" |
                awk '{print $2}') executions, $(grep -E 'stat::average_exec_per_sec' \
                "build-fuzz/fuzz_$t.log" | awk '{print $2}')/s, corpus of $(ls "build-fuzz/corpus/$t" | wc -l)"
        else
            tail -n 60 "build-fuzz/fuzz_$t.log"
            echo "fuzz_$t: FAILED (input kept in build-fuzz/artifacts/$t/)"
            ok=1
        fi
    done
    return $ok
}

total_start=$SECONDS
if ! stage "installing packages" install_packages; then
    echo "nothing can be built or tested without them"
elif [ "$mode" = fuzz ]; then
    stage "fuzzing, $fuzz_seconds s per target" fuzz "$fuzz_seconds" -1
else
    stage "formatting" format_check
    stage "Debug build, whole suite" debug_suite
    stage "ASan+UBSan build, whole suite" sanitized_suite
    stage "fuzzing, bounded" fuzz 60 200000
    stage "Windows build, suite under Wine" scripts/windows.sh
fi

echo
echo "==== summary ($((SECONDS - total_start)) s)"
printf '%s\n' "${summary[@]}"
[ -f build-test/ctest.log ] && [ "$mode" = all ] && echo "Debug suite: $(ctest_result build-test/ctest.log)"
[ -f build-asan/ctest.log ] && [ "$mode" = all ] && echo "Sanitized suite: $(ctest_result build-asan/ctest.log)"
[ -f build-windows/ctest.log ] && [ "$mode" = all ] && echo "Windows suite under Wine: $(ctest_result build-windows/ctest.log)"
echo "stages: $(( ${#summary[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
