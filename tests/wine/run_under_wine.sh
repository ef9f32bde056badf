#!/bin/sh
# SPDX-License-Identifier: MIT
# How ctest runs a test of the Windows build: with wine, in the prefix of the
# test's environment (WINEPREFIX), its desktop on that prefix's display
# (wine_prefix.sh).
if [ -s "$WINEPREFIX/x-display" ]; then
    DISPLAY=":$(cat "$WINEPREFIX/x-display")"
    export DISPLAY
fi
exec wine "$@"
