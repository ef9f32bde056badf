#!/bin/sh
# SPDX-License-Identifier: MIT
# The Wine prefix the Windows tests run in, private to the build folder
# (cmake/windows.cmake runs this as the fixture of every test under Wine):
#   wine_prefix.sh make PREFIX   a new prefix, with the fonts of fonts-wine
#                                in C:\windows\Fonts for Wine itself, and
#                                DejaVu Sans in C:\offscreen-fonts for Qt's
#                                offscreen platform
#   wine_prefix.sh end PREFIX    ends every program still running in it
set -eu
action=$1
WINEPREFIX=$(realpath -m "$2")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fonts=/usr/share/wine/fonts
dejavu=/usr/share/fonts/truetype/dejavu

case $action in
make)
    if [ ! -d "$fonts" ] || [ ! -f "$dejavu/DejaVuSans.ttf" ]; then
        echo "fonts are missing: run scripts/deps.sh fonts-wine fonts-dejavu-core" >&2
        exit 1
    fi
    # Whatever still runs in an earlier prefix there goes with it.
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    # wineboot warns that the 32-bit Wine is missing, which 64-bit programs
    # do not need; its output is shown only when it fails.
    if ! log=$(wineboot -i 2>&1); then
        echo "$log" >&2
        exit 1
    fi
    wineserver -w
    cp "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
    # Qt's offscreen platform takes the first family of its font folder for
    # a family it lacks, which among Wine's fonts is Courier, in bitmaps
    # only: text there could not grow with the font. The tests' windows get
    # the sans-serif face that they have on Linux.
    mkdir -p "$WINEPREFIX/drive_c/offscreen-fonts"
    cp "$dejavu"/DejaVuSans.ttf "$dejavu"/DejaVuSans-Bold.ttf "$dejavu"/DejaVuSansMono.ttf \
        "$WINEPREFIX/drive_c/offscreen-fonts/"
    echo "Wine prefix made: $WINEPREFIX"
    ;;
end)
    wineserver -k 2>/dev/null || true
    ;;
*)
    echo "usage: wine_prefix.sh make|end PREFIX" >&2
    exit 2
    ;;
esac
