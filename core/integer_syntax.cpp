// SPDX-License-Identifier: MIT
#include "core/integer_syntax.h"

#include "core/errors.h"

namespace {
int hexDigitValue(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

std::optional<std::int32_t> parseHex(QStringView digits) noexcept
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (QChar ch : digits) {
        const int d = hexDigitValue(ch.unicode());
        if (d < 0 || (value >> 28) != 0) // invalid digit, or a ninth significant one
            return std::nullopt;
        value = (value << 4) | std::uint32_t(d);
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> parseDecimal(QStringView text) noexcept
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
}
} // namespace

std::optional<std::int32_t> tryParseInteger(QStringView text) noexcept
{
    while (!text.isEmpty() && text.front() == u' ')
        text = text.sliced(1);
    if (text.isEmpty())
        return std::nullopt;

    const char16_t first = text.front().unicode();
    if (first == u'$' || first == u'x' || first == u'X')
        return parseHex(text.sliced(1));
    if (first == u'0' && text.size() >= 2 && (text[1] == u'x' || text[1] == u'X'))
        return parseHex(text.sliced(2));
    return parseDecimal(text);
}

QString invalidIntegerMessage(QStringView text)
{
    // Built by concatenation: the operator's text is data, never a format.
    QString message;
    message.reserve(text.size() + 32);
    message += QLatin1Char('\'');
    message += text;
    message += QLatin1String("' is not a valid integer value");
    return message;
}

std::int32_t parseInteger(const QString &text)
{
    if (const auto value = tryParseInteger(text))
        return *value;
    throw ConvertError(invalidIntegerMessage(text));
}
