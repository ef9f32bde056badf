// SPDX-License-Identifier: MIT
#pragma once

// The Windows build's tests run under Wine on Linux. Where Wine does
// otherwise than Windows, in ways no program can see past, the few tests
// concerned ask here.

// True when the process runs under Wine rather than on Windows.
bool runsUnderWine();

// Wine 8 tells of a connection reset as of an orderly close: FD_CLOSE
// carries no WSAECONNRESET and recv() gives 0, as its server consumes the
// error of the Linux socket before anything can ask for it.
inline constexpr char kWineHidesResets[] =
    "Wine 8 reports a connection reset as an orderly close: no reset can be seen";
