// SPDX-License-Identifier: MIT
#pragma once

// Frames the tests send and expect, and the form in which the log shows bytes.

#include <QByteArray>
#include <QString>

// The help text's read example: transaction 0, unit 0xFE, read one holding
// register at offset 0.
inline const QByteArray kHelpRequest = QByteArray::fromHex("000000000006FE0300000001");

// A frame that is easy to spot at the end of a device's stream: once it has
// arrived, everything sent before it has arrived too.
inline const QString kMarkerText = QStringLiteral("7E 7E 7E 7E");
inline const QByteArray kMarkerBytes = QByteArray::fromHex("7E7E7E7E");

// The server's canned reply, as a peer receives it.
QByteArray cannedReply();

// Bytes as the log shows them: two upper-case hex digits and a blank each.
QString hexDump(const QByteArray &bytes);
