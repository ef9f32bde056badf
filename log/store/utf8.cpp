// SPDX-License-Identifier: MIT
#include "log/store/utf8.h"

#include <algorithm>
#include <cstring>

std::int64_t utf16Length(std::string_view utf8)
{
    // Eight bytes at a time: a byte is a unit unless it continues a sequence
    // (10xxxxxx), and a four-byte lead (11110xxx) is one more. Each byte lane
    // of `lanes` gains at most 2 a word, so 127 words fit before it is summed.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    const char *p = utf8.data();
    std::size_t n = utf8.size();
    std::int64_t units = 0;
    while (n >= 8) {
        const std::size_t words = std::min<std::size_t>(n / 8, 127);
        std::uint64_t lanes = 0;
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t x;
            std::memcpy(&x, p + 8 * i, 8);
            const std::uint64_t lead = (~x | (x << 1)) & kHigh;
            const std::uint64_t lead4 = x & (x << 1) & (x << 2) & (x << 3) & kHigh;
            lanes += (lead >> 7) + (lead4 >> 7);
        }
        lanes = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
        units += std::int64_t((lanes * 0x0001000100010001ull) >> 48);
        p += 8 * words;
        n -= 8 * words;
    }
    for (; n > 0; --n, ++p) {
        const unsigned byte = static_cast<unsigned char>(*p);
        units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    }
    return units;
}

std::size_t utf8CharStart(std::string_view bytes, std::size_t index)
{
    if (index >= bytes.size())
        return bytes.size();
    // A character is at most four bytes; a longer run of continuation bytes
    // (broken text) is cut where it stands.
    for (int back = 0; back < 3 && index > 0 && isUtf8Continuation(bytes[index]); ++back)
        --index;
    return index;
}

std::size_t utf8OffsetOfUnits(std::string_view bytes, std::int64_t units)
{
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    std::int64_t seen = 0;
    while (i < size) {
        const unsigned char c = src[i];
        if ((c & 0xC0) != 0x80) {
            const int width = (c >= 0xF0 && c <= 0xF7) ? 2 : 1;
            if (seen + width > units)
                return i;
            seen += width;
        }
        ++i;
    }
    return size;
}
