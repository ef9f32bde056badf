// SPDX-License-Identifier: MIT
#pragma once

// How the log splits UTF-8, valid or not, into characters and counts them in
// UTF-16 code units, as Qt and the accessibility layer count text. It is the
// rule QString::fromUtf8 decodes by, so that the text the log shows, its
// counts and Qt always agree:
//
//  - A well-formed sequence is one character: a lead byte C2-DF, E0-EF or
//    F0-F4 with its one, two or three continuation bytes (80-BF), and no
//    overlong form (E0 80-9F, F0 80-8F), no surrogate (ED A0-BF) and nothing
//    above U+10FFFF (F4 90-BF). It is two units when it has four bytes, one
//    otherwise.
//  - Every other byte is a character of its own, one unit (U+FFFD): a stray
//    continuation byte, C0, C1, F5-FF, and each byte of a sequence that is
//    cut short or malformed.
//
// So any byte that is not a continuation byte starts a character (a line
// break is always one of its own), a character is at most four bytes, and
// whether a byte starts one depends only on the three bytes before it.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

struct Utf8Char {
    int bytes; // 1 ... 4
    int units; // 1 or 2
};

// The character that starts at `at` (< bytes.size()).
inline Utf8Char utf8CharAt(std::string_view bytes, std::size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
    const unsigned lead = p[0];
    if (lead < 0xC2 || lead > 0xF4)
        return {1, 1};
    // The second byte's range is narrower after E0, ED, F0 and F4.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    int length = 2;
    if (lead >= 0xF0) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else if (lead >= 0xE0) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    }
    if (bytes.size() - at < std::size_t(length) || p[1] < low || p[1] > high)
        return {1, 1};
    for (int i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {1, 1};
    }
    return {length, length == 4 ? 2 : 1};
}

// UTF-16 units in a piece of UTF-8.
std::int64_t utf16Length(std::string_view utf8);
// The start of the character that holds byte `index` (0 ... size).
std::size_t utf8CharStart(std::string_view bytes, std::size_t index);
// The byte offset at which `units` UTF-16 units of `bytes` have passed; an
// offset inside a character (between the halves of a surrogate pair) goes
// back to its start. Past the end: the size.
std::size_t utf8OffsetOfUnits(std::string_view bytes, std::int64_t units);

// UTF-16 units in a piece of UTF-8 that must be well formed: every byte part
// of a well-formed sequence, none cut short. -1 when it is not.
std::int64_t wellFormedUtf16Length(std::string_view utf8);
