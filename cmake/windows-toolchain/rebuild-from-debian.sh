#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the two archives of the Windows toolchain from Debian 12's own source
# packages: Qt 6.4.2 (qtbase) and zstd 1.5.4 for x86_64 Windows, cross-built
# with MinGW-w64 (qt-6.4.2-mingw-x86_64.tar.xz, zstd-1.5.4-mingw-x86_64.tar.xz).
# About 24 minutes on 2 cores; needs root for apt-get.
#
#   rebuild-from-debian.sh OUTPUT_DIR
#
# The sources come through a source list of its own (deb-src lines for the
# system's Debian mirror), so the system's apt setup is left as it is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "${1:?usage: rebuild-from-debian.sh OUTPUT_DIR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Only what is missing: packages already installed are left at their versions.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-upgrade \
    g++-mingw-w64-x86-64-posix mingw-w64-tools cmake ninja-build qt6-base-dev qt6-base-dev-tools xz-utils

# deb-src twins of the system's Debian sources.
mkdir -p "$work/apt/lists/partial"
sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/apt/src.sources"
apt_src=(-o Dir::Etc::sourcelist="$work/apt/src.sources" -o Dir::Etc::sourceparts=-
         -o Dir::State::Lists="$work/apt/lists")
apt-get "${apt_src[@]}" update -qq
(cd "$work" && apt-get "${apt_src[@]}" source --download-only qt6-base libzstd=1.5.4+dfsg2-5)
(cd "$work" && tar xf qt6-base_*.orig.tar.xz && tar xf libzstd_*.orig.tar.xz)

# zstd: the library alone, static.
cmake -S "$work"/zstd-*/build/cmake -B "$work/zstd-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64-posix.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF \
    -DCMAKE_INSTALL_PREFIX="$work/zstd-1.5.4-mingw-x86_64"
cmake --build "$work/zstd-build"
cmake --install "$work/zstd-build"
tar -C "$work" -cJf "$out/zstd-1.5.4-mingw-x86_64.tar.xz" zstd-1.5.4-mingw-x86_64

# qtbase: Core, Gui, Widgets, Network, Test; platforms windows, offscreen, minimal.
"$here/configure-qtbase.sh" "$work"/qtbase-everywhere-src-* "$work/qt-build" "$work/qt-6.4.2-mingw-x86_64"
cmake --build "$work/qt-build"
cmake --install "$work/qt-build"
find "$work/qt-6.4.2-mingw-x86_64" \( -name '*.dll' -o -name '*.exe' \) \
    -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
rm -rf "$work/qt-6.4.2-mingw-x86_64/doc"
tar -C "$work" -cJf "$out/qt-6.4.2-mingw-x86_64.tar.xz" qt-6.4.2-mingw-x86_64
rm -rf "$work"
echo "written: $out/qt-6.4.2-mingw-x86_64.tar.xz $out/zstd-1.5.4-mingw-x86_64.tar.xz"
