// SPDX-License-Identifier: MIT
#include "ui/traffic_log.h"

#include "log/view/log_view.h"
#include "log/view/utf16_text.h"

#include <cstring>

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

// Appends one line's bytes after the log's last line break, or after a
// break of its own when the operator removed the last one.
template<class Write> void appendLine(LogView &log, std::size_t maxBytes, Write &&write)
{
    const bool atLineStart = log.endsWithLineBreak();
    char *const begin = log.beginAppend(maxBytes + 1);
    char *out = begin;
    if (!atLineStart)
        *out++ = '\n';
    out = write(out);
    if (atLineStart)
        *out++ = '\n';
    log.commitAppend(std::size_t(out - begin));
    log.reportAppendedLine(log.lineCount() - (atLineStart ? 2 : 1));
}
} // namespace

void appendLogLine(LogView &log, const QString &text)
{
    appendLine(log, maxUtf8Bytes(text.size()), [&text](char *out) { return writeUtf8(out, text); });
}

void appendHexDumpLine(LogView &log, std::string_view prefix, const std::uint8_t *bytes,
                       std::size_t count)
{
    appendLine(log, prefix.size() + 3 * count, [&](char *out) {
        if (!prefix.empty())
            out =
                static_cast<char *>(std::memcpy(out, prefix.data(), prefix.size())) + prefix.size();
        for (std::size_t i = 0; i < count; ++i) {
            *out++ = kDigits[bytes[i] >> 4];
            *out++ = kDigits[bytes[i] & 0x0F];
            *out++ = ' ';
        }
        return out;
    });
}

QString formatHexDump(const std::uint8_t *bytes, std::size_t count)
{
    QString dump(qsizetype(count * 3), Qt::Uninitialized);
    QChar *out = dump.data();
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = QLatin1Char(kDigits[bytes[i] >> 4]);
        *out++ = QLatin1Char(kDigits[bytes[i] & 0x0F]);
        *out++ = QLatin1Char(' ');
    }
    return dump;
}
