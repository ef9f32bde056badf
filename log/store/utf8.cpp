// SPDX-License-Identifier: MIT
#include "log/store/utf8.h"

#include <bit>
#include <cstring>

namespace {

// Counting goes eight bytes at a time while the bytes are ASCII or whole
// well-formed sequences, the text of nearly every log; only where they are
// not does it take the rule one character at a time.

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = kOnes * 0x80;
constexpr std::uint64_t kLow7 = kOnes * 0x7F;

// Eight bytes, the first one lowest.
inline std::uint64_t load(const unsigned char *at)
{
    std::uint64_t x;
    std::memcpy(&x, at, 8);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

// The high bit of each byte of `x` that is `value` (exact: no false hits).
inline std::uint64_t bytesEqual(std::uint64_t x, unsigned value)
{
    const std::uint64_t t = x ^ (kOnes * value);
    return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// The high bit of each byte of `x` that is `value` (0x80 or more) or more.
inline std::uint64_t bytesAtLeast(std::uint64_t x, unsigned value)
{
    return x & ((x & kLow7) + kOnes * (0x80 - (value & 0x7F))) & kHigh;
}

// The sum of the bytes of `x`, when it is below 256.
inline int byteSum(std::uint64_t x)
{
    return int((x * kOnes) >> 56);
}

struct WordStep {
    int bytes; // to the next character start: 8 to 11
    int units;
};

// The characters that start in the eight bytes `x` at `at`, a character
// start, when each is well formed; `rest` bytes follow the eight. False when
// any is not: then the rule must be taken one character at a time.
inline bool wellFormedWord(std::uint64_t x, const unsigned char *at, std::size_t rest,
                           WordStep &step)
{
    const std::uint64_t high = x & kHigh;
    const std::uint64_t cont = high & ~(x << 1);  // 10xxxxxx
    const std::uint64_t lead2 = high & (x << 1);  // 11xxxxxx
    const std::uint64_t lead3 = lead2 & (x << 2); // 111xxxxx
    const std::uint64_t lead4 = lead3 & (x << 3); // 1111xxxx
    // Each lead needs the bytes behind it to be continuation bytes, and each
    // continuation byte must be needed: within the word, and at most three
    // into the next.
    const std::uint64_t need = (lead2 << 8) | (lead3 << 16) | (lead4 << 24);
    if (need != cont)
        return false;
    // C0 and C1 lead only overlong forms; F5-FF lead nothing.
    if ((bytesEqual(x & ~kOnes, 0xC0) | bytesAtLeast(x, 0xF5)) != 0)
        return false;
    const std::uint64_t needNext = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40);
    const int tail = byteSum(needNext >> 7);
    std::uint64_t next = 0;
    if (tail > 0) {
        if (rest < std::size_t(tail))
            return false;
        for (int i = 0; i < tail; ++i)
            next |= std::uint64_t(at[8 + i]) << (8 * i);
        if ((next & ~(next << 1) & needNext) != needNext)
            return false;
    }
    if (lead3 != 0) {
        // The second byte after E0 (overlong below A0), ED (surrogates from
        // A0), F0 (overlong below 90) and F4 (beyond U+10FFFF from 90): its
        // bits 5 and 4, moved to bit 7.
        const std::uint64_t second = (x >> 8) | (next << 56);
        const std::uint64_t bit5 = second << 2;
        const std::uint64_t bit5or4 = bit5 | (second << 3);
        const std::uint64_t bad = (bytesEqual(x, 0xE0) & ~bit5) | (bytesEqual(x, 0xED) & bit5) |
                                  (bytesEqual(x, 0xF0) & ~bit5or4) |
                                  (bytesEqual(x, 0xF4) & bit5or4);
        if ((bad & kHigh) != 0)
            return false;
    }
    step.bytes = 8 + tail;
    step.units = byteSum(((~cont & kHigh) >> 7) + (lead4 >> 7));
    return true;
}

} // namespace

std::int64_t utf16Length(std::string_view utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    std::int64_t units = 0;
    while (size - i >= 8) {
        const std::uint64_t x = load(p + i);
        if ((x & kHigh) == 0) {
            units += 8;
            i += 8;
            continue;
        }
        WordStep step;
        if (wellFormedWord(x, p + i, size - i - 8, step)) {
            units += step.units;
            i += std::size_t(step.bytes);
            continue;
        }
        for (const std::size_t end = i + 8; i < end;) {
            const Utf8Char c = utf8CharAt(utf8, i);
            units += c.units;
            i += std::size_t(c.bytes);
        }
    }
    while (i < size) {
        const Utf8Char c = utf8CharAt(utf8, i);
        units += c.units;
        i += std::size_t(c.bytes);
    }
    return units;
}

std::size_t utf8CharStart(std::string_view bytes, std::size_t index)
{
    if (index >= bytes.size())
        return bytes.size();
    if (!isUtf8Continuation(bytes[index]))
        return index;
    // A continuation byte belongs to the sequence of the lead before it, if
    // that lead is at most three bytes back and its sequence reaches it.
    for (std::size_t back = 1; back <= 3 && back <= index; ++back) {
        if (!isUtf8Continuation(bytes[index - back])) {
            const bool reaches = std::size_t(utf8CharAt(bytes, index - back).bytes) > back;
            return reaches ? index - back : index;
        }
    }
    return index;
}

std::size_t utf8OffsetOfUnits(std::string_view bytes, std::int64_t units)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    std::int64_t seen = 0;
    // Whole words while the offset lies beyond them.
    while (size - i >= 8) {
        const std::uint64_t x = load(p + i);
        WordStep step{8, 8};
        if ((x & kHigh) == 0 || wellFormedWord(x, p + i, size - i - 8, step)) {
            if (seen + step.units > units)
                break;
            seen += step.units;
            i += std::size_t(step.bytes);
            continue;
        }
        for (const std::size_t end = i + 8; i < end;) {
            const Utf8Char c = utf8CharAt(bytes, i);
            if (seen + c.units > units)
                return i;
            seen += c.units;
            i += std::size_t(c.bytes);
        }
    }
    while (i < size) {
        const Utf8Char c = utf8CharAt(bytes, i);
        if (seen + c.units > units)
            return i;
        seen += c.units;
        i += std::size_t(c.bytes);
    }
    return size;
}

std::size_t utf8CutBefore(std::string_view bytes, std::size_t at)
{
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[at - back]);
        if (byte < 0x80) // ends a character: nothing before it reaches past it
            return at - back + 1;
        if (byte >= 0xC0) // starts one that may take bytes from beyond `at`
            return at - back;
    }
    // No lead byte in the three bytes before: none reaches `at`.
    return at;
}

std::size_t utf8CutAfter(std::string_view bytes, std::size_t at)
{
    // A byte that is not a continuation byte starts a character whatever
    // precedes it; so does any byte three continuation bytes on.
    std::size_t end = at;
    while (end < bytes.size() && end - at < 3 && isUtf8Continuation(bytes[end]))
        ++end;
    return end;
}
