// SPDX-License-Identifier: MIT
#include "log/view/utf16_text.h"

#include "log/store/utf8.h"

#include <algorithm>

namespace {
constexpr char16_t kReplacement = 0xFFFD;

// Bytes of a sequence by its lead byte; 0 for a continuation byte.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    return 1; // not a lead in any encoding: one broken character
}
} // namespace

void appendUtf16(QString &out, std::string_view bytes, std::vector<std::int32_t> *unitToByte)
{
    const std::size_t size = bytes.size();
    const qsizetype base = out.size();
    out.resize(base + qsizetype(size)); // never more units than bytes
    char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + base;
    char16_t *const begin = dst;
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = src[i];
        if (lead < 0x80) {
            if (unitToByte)
                unitToByte->push_back(std::int32_t(i));
            *dst++ = lead;
            ++i;
            continue;
        }
        const int length = sequenceLength(lead);
        if (length == 0) { // a stray continuation byte counts for nothing
            ++i;
            continue;
        }
        const std::size_t start = i++;
        int have = 1;
        char32_t cp = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        while (have < length && i < size && (src[i] & 0xC0) == 0x80) {
            cp = (cp << 6) | (src[i] & 0x3F);
            ++i;
            ++have;
        }
        const bool valid = have == length && length > 1 &&
                           ((length == 2 && cp >= 0x80) ||
                            (length == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
                            (length == 4 && cp >= 0x10000 && cp <= 0x10FFFF));
        const int units = length == 4 ? 2 : 1;
        if (unitToByte)
            unitToByte->insert(unitToByte->end(), units, std::int32_t(start));
        if (!valid) {
            for (int u = 0; u < units; ++u)
                *dst++ = kReplacement;
        } else if (units == 2) {
            *dst++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *dst++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *dst++ = char16_t(cp);
        }
    }
    out.resize(base + (dst - begin));
}

QString utf16FromUtf8(std::string_view bytes)
{
    QString text;
    appendUtf16(text, bytes);
    return text;
}

char *writeUtf8(char *out, QStringView text, bool normalizeBreaks)
{
    const char16_t *src = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = src[i];
        if (c < 0x80) {
            if (c == '\r' && normalizeBreaks) {
                c = '\n';
                if (i + 1 < size && src[i + 1] == '\n')
                    ++i;
            }
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c == 0x2029 && normalizeBreaks) {
            *out++ = '\n';
        } else {
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (c < 0xDC00 && i + 1 < size && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (src[++i] - 0xDC00);
                    *out++ = char(0xF0 | (c >> 18));
                    *out++ = char(0x80 | ((c >> 12) & 0x3F));
                    *out++ = char(0x80 | ((c >> 6) & 0x3F));
                    *out++ = char(0x80 | (c & 0x3F));
                    continue;
                }
                c = kReplacement;
            }
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8FromUtf16(QStringView text)
{
    std::string bytes(maxUtf8Bytes(text.size()), '\0');
    bytes.resize(std::size_t(writeUtf8(bytes.data(), text) - bytes.data()));
    return bytes;
}

Utf8Text::Utf8Text(QStringView text, bool normalizeBreaks)
    : m_data(new char[std::max<std::size_t>(1, maxUtf8Bytes(text.size()))])
{
    m_size = std::size_t(writeUtf8(m_data.get(), text, normalizeBreaks) - m_data.get());
}
