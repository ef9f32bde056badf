// SPDX-License-Identifier: MIT
#include "ui/traffic_log.h"

#include "core/memory_errors.h"
#include "frame/hex_dump.h"
#include "log/view/log_view.h"
#include "log/view/utf16_text.h"

#include <cstring>
#include <new>

namespace {
// Appends one line's bytes after the log's last line break, or after a
// break of its own when the operator removed the last one.
template<class Write> void appendLine(LogView &log, std::size_t maxBytes, Write &&write)
{
    const bool atLineStart = log.endsWithLineBreak();
    try {
        char *const begin = log.beginAppend(maxBytes + 1);
        char *out = begin;
        if (!atLineStart)
            *out++ = '\n';
        out = write(out);
        if (atLineStart)
            *out++ = '\n';
        log.commitAppend(std::size_t(out - begin));
    } catch (const std::bad_alloc &) {
        // The store leaves its text as it was when it cannot take the line.
        throw notAppended();
    }
    log.reportAppendedLine(log.lastLine() - (atLineStart ? 1 : 0));
}
} // namespace

void appendLogLine(LogView &log, const QString &text)
{
    appendLine(log, maxUtf8Bytes(text.size()), [&text](char *out) { return writeUtf8(out, text); });
}

void appendHexDumpLine(LogView &log, std::string_view prefix, const std::uint8_t *bytes,
                       std::size_t count)
{
    appendLine(log, prefix.size() + hexDumpSize(count), [&](char *out) {
        if (!prefix.empty())
            out =
                static_cast<char *>(std::memcpy(out, prefix.data(), prefix.size())) + prefix.size();
        return writeHexDump(out, bytes, count);
    });
}
