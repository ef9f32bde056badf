# SPDX-License-Identifier: MIT
# CMake toolchain: Debian 12 host -> x86_64 Windows, MinGW-w64 GCC 12 (posix threads)
# Made from Debian 12's own packages: the compiler is Debian's, and the Qt and
# zstd it builds against are cross-built from Debian 12's own source packages
# by rebuild-from-debian.sh beside this file (scripts/windows.sh runs it when
# no archives are at hand).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_tc x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   /usr/bin/${_tc}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_tc}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/${_tc}-windres)
set(CMAKE_AR           /usr/bin/${_tc}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${_tc}-gcc-ranlib-posix CACHE FILEPATH "")
# The MinGW headers and libraries, and the prefixes given in CMAKE_PREFIX_PATH
# (the Qt and zstd of this folder, unpacked), are the only places searched.
set(CMAKE_FIND_ROOT_PATH /usr/${_tc} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
