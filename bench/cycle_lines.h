// SPDX-License-Identifier: MIT
#pragma once

// The lines a 10 ms cycle with a device that answers leaves in the log, three
// a tick: the send line of the help text's request, "OnRead", and the receive
// line of the server's canned reply.

#include <QString>

class LogView;

namespace bench {

// The request's frame text, as the operator types it.
inline const QString kRequestText = QStringLiteral("00 00 00 00 00 06 FE 03 00 00 00 01");

// Line i of the cycle is kCycleLines[i % 3].
inline const QString kCycleLines[3] = {
    QStringLiteral("-Send-       00 00 00 00 00 06 FE 03 00 00 00 01"), QStringLiteral("OnRead"),
    QStringLiteral("-Receive-  00 00 00 00 00 05 FE 03 02 00 00 ")};

// Three lines a tick, a hundred ticks a second.
inline constexpr long kLinesPerHour = 3L * 100 * 3600;

// Appends line `index` of the cycle to the log as the window writes it: the
// send line and "OnRead" as text, the receive line from the reply's bytes.
void appendCycleLine(LogView &log, long index);

// Checks that the log holds the `total` lines of the cycle appended to an
// empty log: none dropped, and lines read at random places are the ones
// appended there.
void checkCycleLinesKept(LogView &log, long total);

} // namespace bench
