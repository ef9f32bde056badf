// SPDX-License-Identifier: MIT
#include "frame/frame_parser.h"

#include "core/errors.h"
#include "core/integer_syntax.h"

#include <QString>

namespace {
bool isDelimiter(QChar c) noexcept
{
    return c == u' ' || c == u',';
}

// Characters as the operator sees them: a pair of UTF-16 surrogates is one.
qsizetype characterCount(QStringView token) noexcept
{
    qsizetype n = 0;
    for (QChar c : token)
        n += c.isLowSurrogate() ? 0 : 1;
    return n;
}

qsizetype countTokens(QStringView text) noexcept
{
    qsizetype tokens = 0;
    bool inToken = false;
    for (QChar c : text) {
        const bool delimiter = isDelimiter(c);
        if (!delimiter && !inToken)
            ++tokens;
        inToken = !delimiter;
    }
    return tokens;
}

[[noreturn]] void throwTooLong(QStringView text)
{
    throw ConvertError(QStringLiteral("Frame too long: %1 bytes; at most %2 bytes can be sent")
                           .arg(countTokens(text))
                           .arg(kFrameBufferSize));
}
} // namespace

int parseFrameText(QStringView text, FrameBuffer &buffer)
{
    buffer.fill(0xFF);
    int count = 0;
    qsizetype pos = 0;
    const qsizetype end = text.size();
    while (pos < end) {
        while (pos < end && isDelimiter(text[pos]))
            ++pos;
        const qsizetype start = pos;
        while (pos < end && !isDelimiter(text[pos]))
            ++pos;
        if (pos == start)
            break;
        if (count == kFrameBufferSize)
            throwTooLong(text);

        const QStringView token = text.sliced(start, pos - start);
        std::optional<std::int32_t> value;
        if (characterCount(token) == 2) {
            const QString prefixed = QLatin1String("0x00") + token.toString();
            value = tryParseInteger(prefixed);
            if (!value)
                throw ConvertError(invalidIntegerMessage(prefixed));
        } else {
            value = tryParseInteger(token);
            if (!value)
                throw ConvertError(invalidIntegerMessage(token));
        }
        buffer[std::size_t(count++)] = static_cast<std::uint8_t>(*value & 0xFF);
    }
    return count;
}
