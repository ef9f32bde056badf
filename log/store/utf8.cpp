// SPDX-License-Identifier: MIT
#include "log/store/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// Counting goes eight bytes at a time while the bytes are ASCII or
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

// Whether any byte of `x` is `value` (exact as a whole, not byte by byte).
inline bool hasByte(std::uint64_t x, unsigned value)
{
    const std::uint64_t t = x ^ (kOnes * value);
    return ((t - kOnes) & ~t & kHigh) != 0;
}

// The sum of the bytes of `x`, when it is below 256.
inline int byteSum(std::uint64_t x)
{
    return int((x * kOnes) >> 56);
}

// The last place at or before `at` where a character starts whatever follows
// bytes[0, at): behind the last byte that ends one, or at a lead byte that may
// take bytes from beyond `at` (at most three bytes back).
std::size_t cutBefore(std::string_view bytes, std::size_t at)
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

struct Scan {
    std::size_t at;     // a character start
    std::int64_t units; // before it
};

// From a character start, takes eight bytes at a time while they are ASCII
// or well-formed sequences and the units stay within `limit`. Stops at a
// character start at most three bytes before the first word it could not
// take (or the last bytes, fewer than eight). Words are taken one after the
// other whatever their sequences' lengths, so that no word waits for the one
// before: a sequence that runs on into the next word is checked there, and
// counted by its lead (one unit, two for a four-byte lead) where it starts.
Scan scanWords(std::string_view text, Scan from, std::int64_t limit)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    std::size_t at = from.at;
    std::int64_t units = from.units;
    std::uint64_t carry = 0; // the continuation bytes this word must start with
    while (size - at >= 8) {
        const std::uint64_t x = load(p + at);
        if (((x & kHigh) | carry) == 0) {
            if (units + 8 > limit)
                break;
            units += 8;
            at += 8;
            continue;
        }
        const std::uint64_t high = x & kHigh;
        const std::uint64_t cont = high & ~(x << 1);  // 10xxxxxx
        const std::uint64_t lead2 = high & (x << 1);  // 11xxxxxx
        const std::uint64_t lead3 = lead2 & (x << 2); // 111xxxxx
        const std::uint64_t lead4 = lead3 & (x << 3); // 1111xxxx
        // Each lead needs the bytes behind it to be continuation bytes, and
        // each continuation byte must be needed. C0 and C1 lead only overlong
        // forms; F5-FF lead nothing.
        const std::uint64_t need = (lead2 << 8) | (lead3 << 16) | (lead4 << 24) | carry;
        if (need != cont || hasByte(x & ~kOnes, 0xC0) || bytesAtLeast(x, 0xF5) != 0)
            break;
        if (lead3 != 0 &&
            (hasByte(x, 0xE0) || hasByte(x, 0xED) || hasByte(x, 0xF0) || hasByte(x, 0xF4))) {
            // The second byte after E0 (overlong below A0), ED (surrogates
            // from A0), F0 (overlong below 90) and F4 (beyond U+10FFFF from
            // 90): its bits 5 and 4, moved to bit 7.
            const std::uint64_t after = size - at > 8 ? p[at + 8] : 0;
            const std::uint64_t second = (x >> 8) | (after << 56);
            const std::uint64_t bit5 = second << 2;
            const std::uint64_t bit5or4 = bit5 | (second << 3);
            if (((bytesEqual(x, 0xE0) & ~bit5) | (bytesEqual(x, 0xED) & bit5) |
                 (bytesEqual(x, 0xF0) & ~bit5or4) | (bytesEqual(x, 0xF4) & bit5or4)) &
                kHigh)
                break;
        }
        const int wordUnits = byteSum(((~cont & kHigh) >> 7) + (lead4 >> 7));
        if (units + wordUnits > limit)
            break;
        units += wordUnits;
        carry = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40);
        at += 8;
    }
    if (carry != 0) {
        // The last sequence taken runs on into bytes not checked: stop at its
        // lead, the lead before `at` (three bytes back at most).
        const std::size_t lead = cutBefore(text, at);
        units -= p[lead] >= 0xF0 ? 2 : 1;
        at = lead;
    }
    return {at, units};
}

// A character at a time from `scan.at`, at least past the word scanWords
// stopped before, or to the end; false when the character that holds unit
// `limit` starts at `scan.at`.
inline bool scanCharacters(std::string_view text, Scan &scan, std::int64_t limit)
{
    const std::size_t end = std::min(text.size(), scan.at + 11);
    while (scan.at < end) {
        const Utf8Char c = utf8CharAt(text, scan.at);
        if (scan.units + c.units > limit)
            return false;
        scan.units += c.units;
        scan.at += std::size_t(c.bytes);
    }
    return true;
}

// How many bytes from `at` on are ASCII, at most up to `limit` (the text of
// nearly every log line is, and it needs nothing else).
inline std::size_t asciiRun(std::string_view text, std::size_t at, std::size_t limit)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t end = std::min(text.size(), limit);
    std::size_t i = at;
    while (end - i >= 32 &&
           ((load(p + i) | load(p + i + 8) | load(p + i + 16) | load(p + i + 24)) & kHigh) == 0)
        i += 32;
    while (end - i >= 8 && (load(p + i) & kHigh) == 0)
        i += 8;
    while (i < end && p[i] < 0x80)
        ++i;
    return i - at;
}

} // namespace

std::int64_t utf16Length(std::string_view utf8)
{
    constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
    // A byte behind ASCII starts a character, whatever it is.
    const std::size_t ascii = asciiRun(utf8, 0, utf8.size());
    Scan scan{ascii, std::int64_t(ascii)};
    while (scan.at < utf8.size()) {
        scan = scanWords(utf8, scan, kNoLimit);
        scanCharacters(utf8, scan, kNoLimit);
    }
    return scan.units;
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
    if (units <= 0)
        return 0;
    const std::size_t ascii = asciiRun(bytes, 0, std::size_t(units));
    Scan scan{ascii, std::int64_t(ascii)};
    while (scan.at < bytes.size()) {
        scan = scanWords(bytes, scan, units);
        if (!scanCharacters(bytes, scan, units))
            return scan.at;
    }
    return bytes.size();
}

std::int64_t wellFormedUtf16Length(std::string_view utf8)
{
    constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
    const std::size_t ascii = asciiRun(utf8, 0, utf8.size());
    Scan scan{ascii, std::int64_t(ascii)};
    while (scan.at < utf8.size()) {
        scan = scanWords(utf8, scan, kNoLimit);
        // Past the word scanWords stopped before, a character at a time: a
        // byte of 80 or more that is a character of its own is no sequence.
        const std::size_t end = std::min(utf8.size(), scan.at + 11);
        while (scan.at < end) {
            const Utf8Char c = utf8CharAt(utf8, scan.at);
            if (c.bytes == 1 && static_cast<unsigned char>(utf8[scan.at]) >= 0x80)
                return -1;
            scan.units += c.units;
            scan.at += std::size_t(c.bytes);
        }
    }
    return scan.units;
}
