#!/bin/sh
# SPDX-License-Identifier: MIT
# The Wine prefix the Windows tests run in, private to the build folder
# (cmake/windows.cmake runs this as the fixture of every test under Wine):
#   wine_prefix.sh make PREFIX HOLDER   a new prefix, with the fonts of
#                                fonts-wine in C:\windows\Fonts for Wine
#                                itself and DejaVu Sans in C:\offscreen-fonts
#                                for Qt's offscreen platform, Wine's desktop
#                                on a private Xvfb, all kept in use for the
#                                run by the program HOLDER (hold_prefix.cpp)
#   wine_prefix.sh end PREFIX    ends every program still running in it, and
#                                its Xvfb
# run_under_wine.sh runs each test there.
set -eu
action=$1
# Quiet, asking for neither Mono nor Gecko, and writing no menu entries or
# file types into the user's desktop.
WINEPREFIX=$(realpath -m "$2")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
fonts=/usr/share/wine/fonts
dejavu=/usr/share/fonts/truetype/dejavu

end() {
    wineserver -k 2>/dev/null || true
    if [ -f "$WINEPREFIX/x-server.pid" ]; then
        kill "$(cat "$WINEPREFIX/x-server.pid")" 2>/dev/null || true
        rm -f "$WINEPREFIX/x-server.pid" "$WINEPREFIX/x-display"
    fi
}

case $action in
make)
    if [ ! -d "$fonts" ] || [ ! -f "$dejavu/DejaVuSans.ttf" ]; then
        echo "fonts are missing: run scripts/deps.sh fonts-wine fonts-dejavu-core" >&2
        exit 1
    fi
    if ! command -v Xvfb >/dev/null; then
        echo "Xvfb is missing: run scripts/deps.sh xvfb" >&2
        exit 1
    fi
    # Whatever still runs in an earlier prefix there goes with it.
    if [ -d "$WINEPREFIX" ]; then
        end
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    # Wine keeps a desktop window for every program that makes windows (Qt's
    # event loop makes one, whatever its platform). Without a display it
    # cannot, and a program may then wait minutes for it or make no window
    # at all: Wine gets a display of its own, which goes once Wine has gone.
    setsid Xvfb -displayfd 3 -nolisten tcp -terminate -screen 0 1280x1024x24 \
        3>"$WINEPREFIX/x-display" </dev/null >/dev/null 2>&1 &
    echo $! >"$WINEPREFIX/x-server.pid"
    tries=0
    while [ ! -s "$WINEPREFIX/x-display" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if [ ! -s "$WINEPREFIX/x-display" ]; then
        echo "Xvfb did not start" >&2
        end
        exit 1
    fi
    export DISPLAY=":$(cat "$WINEPREFIX/x-display")"
    # wineboot warns that the 32-bit Wine is missing, which 64-bit programs
    # do not need; its output is shown only when it fails.
    if ! log=$(wineboot -i 2>&1); then
        echo "$log" >&2
        end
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
    # Wine's services and desktop start with the first program and end with
    # the last: started here once, they stay up for the whole run.
    setsid wine "$3" </dev/null >/dev/null 2>&1 &
    wine cmd /c exit >/dev/null 2>&1
    echo "Wine prefix made: $WINEPREFIX, its desktop on $DISPLAY"
    ;;
end)
    end
    ;;
*)
    echo "usage: wine_prefix.sh make PREFIX HOLDER | end PREFIX" >&2
    exit 2
    ;;
esac
