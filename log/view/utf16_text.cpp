// SPDX-License-Identifier: MIT
#include "log/view/utf16_text.h"

#include "log/store/utf8.h"

#include <algorithm>

namespace {
constexpr char16_t kReplacement = 0xFFFD;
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
        const Utf8Char c = utf8CharAt(bytes, i);
        if (unitToByte)
            unitToByte->insert(unitToByte->end(), std::size_t(c.units), std::int32_t(i));
        if (c.bytes == 1) {
            *dst++ = kReplacement;
        } else if (c.bytes == 2) {
            *dst++ = char16_t(((lead & 0x1F) << 6) | (src[i + 1] & 0x3F));
        } else if (c.bytes == 3) {
            *dst++ =
                char16_t(((lead & 0x0F) << 12) | ((src[i + 1] & 0x3F) << 6) | (src[i + 2] & 0x3F));
        } else {
            const char32_t cp = ((lead & 0x07u) << 18) | ((src[i + 1] & 0x3Fu) << 12) |
                                ((src[i + 2] & 0x3Fu) << 6) | (src[i + 3] & 0x3Fu);
            *dst++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *dst++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        i += std::size_t(c.bytes);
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

Utf8Text::Utf8Text(QStringView text, bool normalizeBreaks)
    : m_data(new char[std::max<std::size_t>(1, maxUtf8Bytes(text.size()))])
{
    m_size = std::size_t(writeUtf8(m_data.get(), text, normalizeBreaks) - m_data.get());
}
