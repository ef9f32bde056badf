// SPDX-License-Identifier: MIT
#pragma once

// The integer syntax and the frame text rules written out as plainly as
// possible, independently of the program's own parsers, so that the fuzz
// targets can check every result against them: code points in, the value (or
// the bytes, or the error text) out.

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reference {

inline int hexValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'a' && c <= U'f')
        return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return int(c - U'A') + 10;
    return -1;
}

inline std::u32string codePoints(const QString &text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

inline QString fromCodePoints(const std::u32string &points)
{
    return QString::fromUcs4(points.data(), qsizetype(points.size()));
}

// The number of digits after the leading zeros; none when the text is empty
// or holds a character that is not such a digit.
template<class IsDigit>
std::optional<std::size_t> significantDigits(const std::u32string &digits, IsDigit isDigit)
{
    if (digits.empty())
        return std::nullopt;
    for (char32_t c : digits) {
        if (!isDigit(c))
            return std::nullopt;
    }
    const std::size_t firstNonZero = digits.find_first_not_of(U'0');
    return firstNonZero == std::u32string::npos ? 0 : digits.size() - firstNonZero;
}

// Leading blanks; then "$", "x", "X", "0x" or "0X" and hex digits whose value
// needs at most 32 bits (its bits taken as a signed number); or an optional
// sign and decimal digits whose value lies in the signed 32-bit range.
// Nothing else anywhere.
inline std::optional<std::int32_t> integer(const std::u32string &text)
{
    std::size_t start = 0;
    while (start < text.size() && text[start] == U' ')
        ++start;
    const std::u32string rest = text.substr(start);
    if (rest.empty())
        return std::nullopt;

    std::size_t hexFrom = std::u32string::npos;
    if (rest[0] == U'$' || rest[0] == U'x' || rest[0] == U'X')
        hexFrom = 1;
    else if (rest.size() >= 2 && rest[0] == U'0' && (rest[1] == U'x' || rest[1] == U'X'))
        hexFrom = 2;
    if (hexFrom != std::u32string::npos) {
        const std::u32string digits = rest.substr(hexFrom);
        const auto significant =
            significantDigits(digits, [](char32_t c) { return hexValue(c) >= 0; });
        if (!significant || *significant > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char32_t c : digits)
            value = value * 16 + std::uint32_t(hexValue(c));
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    std::size_t digitsFrom = 0;
    if (rest[0] == U'-' || rest[0] == U'+') {
        negative = rest[0] == U'-';
        digitsFrom = 1;
    }
    const std::u32string digits = rest.substr(digitsFrom);
    const auto significant =
        significantDigits(digits, [](char32_t c) { return c >= U'0' && c <= U'9'; });
    if (!significant || *significant > 10)
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (char32_t c : digits)
        magnitude = magnitude * 10 + std::int64_t(c - U'0');
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

inline QString notAnInteger(const QString &text)
{
    return QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value");
}

inline QString frameTooLong(std::size_t tokens)
{
    return QStringLiteral("Frame too long: ") + QString::number(tokens) +
           QStringLiteral(" bytes; at most 1000 bytes can be sent");
}

struct Frame {
    std::vector<std::uint8_t> bytes;      // the frame, when the text is valid
    std::size_t tokens = 0;               // how many tokens the text has
    std::optional<std::size_t> invalidAt; // the first token that is no integer
    QString invalidMessage;               // and the error that names it
};

// Tokens are the runs between blanks and commas. A token of two characters
// is read as "0x00" followed by it, any other as it stands; each gives the
// low eight bits of its value. The first token that is no integer stops the
// reading: the error names the text as converted.
inline Frame frame(const QString &text)
{
    std::vector<std::u32string> tokens;
    std::u32string current;
    for (char32_t c : codePoints(text)) {
        if (c == U' ' || c == U',') {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(current);

    Frame result;
    result.tokens = tokens.size();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::u32string converted = tokens[i].size() == 2 ? U"0x00" + tokens[i] : tokens[i];
        const std::optional<std::int32_t> value = integer(converted);
        if (!value) {
            result.invalidAt = i;
            result.invalidMessage = notAnInteger(fromCodePoints(converted));
            return result;
        }
        result.bytes.push_back(std::uint8_t(std::uint32_t(*value) & 0xFFu));
    }
    return result;
}

} // namespace reference
