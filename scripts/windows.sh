#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mbwire for 64-bit Windows, made on this Debian machine, and its test suite
# run under Wine. In order:
#   1. the Debian packages it needs (scripts/deps.sh): MinGW-w64, Wine, the
#      fonts the tests' windows use, Xvfb for Wine's desktop, icoutils and
#      NSIS for the packages, xdotool, xclip and ImageMagick for the check of
#      the installed program, and the independent Modbus peers
#   2. the toolchain: Qt 6.4.2 and zstd built for Windows, two archives taken
#      from the first of
#        - the folder in MBWIRE_WINDOWS_TOOLCHAIN,
#        - ../shared/windows-toolchain/ beside this repository,
#        - the cache, where an earlier run built them,
#      or else built once from Debian's source packages by
#      cmake/windows-toolchain/rebuild-from-debian.sh (about 24 minutes, as
#      root) into the cache; then unpacked into the cache
#   3. configuring and building into build-windows/ (Release, the
#      benchmarks included)
#   4. the packages, by cpack: build-windows/mbwire-<version>-win64-setup.exe
#      (NSIS) and build-windows/mbwire-<version>-win64.zip; and the tests
#      zip, build-windows/mbwire-<version>-win64-tests.zip, to run the suite
#      on a Windows machine with its run-tests.cmd (target tests_zip,
#      cmake/windows_tests_package.cmake)
#   5. the suite under Wine, by ctest: each test on Qt's offscreen platform in
#      a Wine prefix of the build's own, the interop tests' Linux peers run
#      on the Linux side, every benchmark in its short mode
#      (build-windows/ctest.log)
#   6. the tests zip as on Windows: unpacked into a new folder, its
#      run-tests.cmd run by Wine's cmd, in a new prefix whose desktop is on a
#      private Xvfb, with nothing of the build on Wine's path (build-windows/
#      tests-zip-check/run-tests.log); the tests whose peers are Linux
#      programs skip there, as they do on Windows
#   7. the installed program on Wine's own display (tests/wine/
#      installed_program.py): on a private Xvfb, in a new prefix, the setup
#      installs with /S, the installed mbwire.exe talks to a peer on
#      127.0.0.1 and shows a refused connect, the uninstaller removes it;
#      then the zip, unpacked, starts (build-windows/installed-program/, with
#      a screenshot of the window, window.png)
# Nothing else is ever downloaded.
#
#   scripts/windows.sh                 every step
#   scripts/windows.sh build           steps 1 to 4
#
# The cache is ${XDG_CACHE_HOME:-~/.cache}/mbwire/windows-toolchain, or
# MBWIRE_WINDOWS_CACHE.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=${1:-all}
case "$mode" in
    all | build) ;;
    *)
        echo "usage: scripts/windows.sh [build]" >&2
        exit 2
        ;;
esac

build_dir=build-windows
cache=${MBWIRE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mbwire/windows-toolchain}
recipe=$root/cmake/windows-toolchain
qt_name=qt-6.4.2-mingw-x86_64
zstd_name=zstd-1.5.4-mingw-x86_64
qt_prefix=
zstd_prefix=

# Runs one step, timed; the script stops at the first that fails.
step() {
    local name=$1
    shift
    local start=$SECONDS
    echo
    echo "==== windows: $name"
    if ! "$@"; then
        echo "windows: $name FAILED after $((SECONDS - start)) s"
        exit 1
    fi
    echo "windows: $name done in $((SECONDS - start)) s"
}

install_packages() {
    scripts/deps.sh g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev-tools xz-utils \
        wine wine64 fonts-wine fonts-dejavu-core xvfb xauth icoutils nsis \
        xdotool xclip imagemagick \
        python3-pymodbus libmodbus-dev packetsender socat
}

# The folder holding both archives, or nothing.
archive_folder() {
    local dir
    for dir in "${MBWIRE_WINDOWS_TOOLCHAIN:-}" "$root/../shared/windows-toolchain" "$cache/archives"; do
        if [ -n "$dir" ] && [ -f "$dir/$qt_name.tar.xz" ] && [ -f "$dir/$zstd_name.tar.xz" ]; then
            realpath "$dir"
            return 0
        fi
    done
    return 1
}

rebuild_archives() {
    echo "No toolchain archives found (MBWIRE_WINDOWS_TOOLCHAIN, ../shared/windows-toolchain/,"
    echo "$cache/archives): building Qt and zstd for Windows from Debian's source"
    echo "packages into the cache, once. This takes about 24 minutes on 2 cores."
    local run=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            run=(sudo)
        else
            echo "Building the toolchain needs root (apt-get). Run:" >&2
            echo "  sudo $recipe/rebuild-from-debian.sh $cache/archives" >&2
            return 1
        fi
    fi
    "${run[@]}" "$recipe/rebuild-from-debian.sh" "$cache/archives"
}

# Unpacks one archive into the cache once; again only when the archive changed.
unpack() {
    local archive=$1 name=$2
    local stamp="$cache/$name.from"
    local source
    source="$(realpath "$archive") $(stat -c '%s %Y' "$archive")"
    if [ ! -d "$cache/$name" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$source" ]; then
        echo "unpacking $archive"
        rm -rf "${cache:?}/$name"
        tar -C "$cache" -xf "$archive" || return 1
        echo "$source" >"$stamp"
    fi
}

toolchain() {
    mkdir -p "$cache"
    local archives
    if ! archives=$(archive_folder); then
        rebuild_archives || return 1
        archives=$(archive_folder) || return 1
    fi
    echo "toolchain archives: $archives"
    unpack "$archives/$qt_name.tar.xz" "$qt_name" &&
        unpack "$archives/$zstd_name.tar.xz" "$zstd_name" || return 1
    qt_prefix=$cache/$qt_name
    zstd_prefix=$cache/$zstd_name
}

configure_and_build() {
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$recipe/mingw-w64-x86_64-posix.cmake" \
        -DCMAKE_PREFIX_PATH="$qt_prefix;$zstd_prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DMBWIRE_BENCH=ON &&
        cmake --build "$build_dir" --parallel "$(nproc)"
}

packages() {
    (cd "$build_dir" && rm -f mbwire-*-win64-setup.exe mbwire-*-win64.zip && cpack) &&
        cmake --build "$build_dir" --target tests_zip &&
        ls -l "$build_dir"/mbwire-*-win64-setup.exe "$build_dir"/mbwire-*-win64.zip \
            "$build_dir"/mbwire-*-win64-tests.zip
}

installed_program() {
    /usr/bin/python3 tests/wine/installed_program.py "$build_dir"/mbwire-*-win64-setup.exe \
        "$build_dir"/mbwire-*-win64.zip "$build_dir/installed-program"
}

suite_under_wine() {
    rm -f "$build_dir/ctest.log"
    (cd "$build_dir" &&
        ctest --output-on-failure --timeout 900 -j2 | tee ctest.log
        exit "${PIPESTATUS[0]}")
}

# The tests zip run as on Windows: its own DLLs only (no WINEPATH), its own
# fonts, from a folder outside the build. The prefix is made like the tests'
# one (fonts, wineboot) and left with nothing running, so that its desktop
# comes up on the display xvfb-run gives: bench_startup's windows need one.
# QtTest's watchdog ends a test function that hangs (5 minutes); the timeout
# bounds the whole run.
tests_zip_under_wine() {
    local check=$build_dir/tests-zip-check
    local prefix=$check/wine-prefix
    if [ -d "$prefix" ]; then
        sh tests/wine/wine_prefix.sh end "$prefix"
    fi
    rm -rf "$check" && mkdir -p "$check" &&
        (cd "$check" && cmake -E tar xf "$root/$build_dir"/mbwire-*-win64-tests.zip) &&
        sh tests/wine/wine_prefix.sh make "$prefix" "$build_dir/hold_wine_prefix.exe" &&
        sh tests/wine/wine_prefix.sh end "$prefix" || return 1
    local status
    (cd "$check"/mbwire-*-win64-tests &&
        WINEPREFIX=$(realpath "$root/$prefix") WINEDEBUG=-all \
            WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" \
            timeout 3600 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
            wine cmd /c run-tests.cmd 2>&1 | tee ../run-tests.log
        exit "${PIPESTATUS[0]}")
    status=$?
    sh tests/wine/wine_prefix.sh end "$prefix"
    return $status
}

total_start=$SECONDS
step "installing packages" install_packages
step "toolchain" toolchain
step "configuring and building ($build_dir)" configure_and_build
step "packages (cpack)" packages
if [ "$mode" = all ]; then
    step "suite under Wine" suite_under_wine
    echo "Windows suite: $(grep -E 'tests passed|tests failed' "$build_dir/ctest.log" | tail -n 1)"
    step "tests zip under Wine's cmd" tests_zip_under_wine
    echo "Tests zip: $(tr -d '\r' <"$build_dir/tests-zip-check/run-tests.log" | grep -E '^[0-9]+ passed, [0-9]+ failed' | tail -n 1)"
    step "installed program on Wine's display" installed_program
fi
echo "windows: all done in $((SECONDS - total_start)) s"
