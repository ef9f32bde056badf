// SPDX-License-Identifier: MIT
#include "support/modbus_frames.h"

#include "frame/canned_reply.h"

QByteArray cannedReply()
{
    return QByteArray(reinterpret_cast<const char *>(kCannedReply.data()),
                      qsizetype(kCannedReply.size()));
}

QString hexDump(const QByteArray &bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += QLatin1Char(digits[byte >> 4]);
        text += QLatin1Char(digits[byte & 0x0F]);
        text += QLatin1Char(' ');
    }
    return text;
}
