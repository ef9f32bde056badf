// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Where the line breaks of a text are. Lines are short (a few dozen bytes),
// so a word at a time beats a call of memchr for each.

// The bytes of a word that are line breaks, as their high bits (exact: no
// false hits next to a real one), the first byte's lowest.
inline std::uint64_t lineBreakBits(const char *at)
{
    constexpr std::uint64_t kBreaks = 0x0A0A0A0A0A0A0A0Aull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    std::uint64_t x;
    std::memcpy(&x, at, 8);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    x ^= kBreaks;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Calls found(i) for each i in [from, to) where text[i] is a line break, in
// order.
template<typename Found>
void forEachLineBreak(const char *text, std::size_t from, std::size_t to, Found &&found)
{
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        for (std::uint64_t bits = lineBreakBits(text + i); bits != 0; bits &= bits - 1)
            found(i + std::size_t(__builtin_ctzll(bits)) / 8);
    }
    for (; i < to; ++i) {
        if (text[i] == '\n')
            found(i);
    }
}

// Appends to `starts` the start of each line that follows a break in
// text[from, to).
inline void appendLineStarts(const char *text, std::size_t from, std::size_t to,
                             std::vector<std::size_t> &starts)
{
    forEachLineBreak(text, from, to, [&](std::size_t at) { starts.push_back(at + 1); });
}

inline std::int64_t countLineBreaks(std::string_view bytes)
{
    std::int64_t count = 0;
    forEachLineBreak(bytes.data(), 0, bytes.size(), [&](std::size_t) { ++count; });
    return count;
}
