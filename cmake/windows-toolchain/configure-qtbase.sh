#!/bin/sh
# SPDX-License-Identifier: MIT
# Configures Debian 12's qtbase 6.4.2 source for x86_64 Windows (MinGW-w64,
# shared libraries, Release), with Debian's own Qt as the host Qt.
# usage: configure-qtbase.sh QTBASE_SOURCE BUILD_DIR INSTALL_PREFIX [more cmake args]
here=$(cd "$(dirname "$0")" && pwd)
S=$1; B=$2; P=$3; shift 3
exec cmake -S "$S" -B "$B" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64-posix.cmake" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$P" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_direct2d1_1=OFF \
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_network=ON -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_accessibility=ON \
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
  "$@"
