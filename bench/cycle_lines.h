// SPDX-License-Identifier: MIT
#pragma once

// The lines a 10 ms cycle with a device that answers leaves in the log, three
// a tick: the send line of the help text's request, "OnRead", and the receive
// line of the server's canned reply.

#include "support/modbus_frames.h"
#include "ui/log_prefixes.h"

#include <QString>

class LogView;

namespace bench {

// The request's frame text, as the operator types it (the tests' frames):
// "00 00 00 00 00 06 FE 03 00 00 00 01".
inline const QString kRequestText = hexDump(kHelpRequest).trimmed();

// Line i of the cycle is kCycleLines[i % 3]: "-Send-       " and the request,
// "OnRead", "-Receive-  " and the dump of the canned reply,
// "00 00 00 00 00 05 FE 03 02 00 00 ".
inline const QString kCycleLines[3] = {kSendPrefix + kRequestText, QStringLiteral("OnRead"),
                                       kReceivePrefix + hexDump(cannedReply())};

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
