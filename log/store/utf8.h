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

// Where a text may be cut, near a place `at` where it is edited, so that the
// characters on either side of the cut stay as they are: the last such place
// at or before `at` whatever follows bytes[0, at), and the first at or after
// `at` whatever precedes bytes[at, size). Each is at most three bytes away.
// The units of a text are the sum of the units of the pieces between cuts,
// so an edit of bytes[from, to) changes only the units of
// [utf8CutBefore(from), utf8CutAfter(to)).
std::size_t utf8CutBefore(std::string_view bytes, std::size_t at);
std::size_t utf8CutAfter(std::string_view bytes, std::size_t at);

// An edit replaces the bytes between two places of a text. The characters in
// front of the first place and behind the second mostly stay as they are; but
// where a place falls inside a character, or next to UTF-8 that is not well
// formed, bytes on either side of it may join or part. These say by how many
// bytes (at most three) each edge must widen so that every character outside
// the widened stretch is the same before and after the edit: 0 for
// well-formed text edited at character boundaries.
//
// The front edge: `front` is the text in front of the first place (at least
// its last three bytes, or all of them back to a line break or the start);
// `oldBehind` and `newBehind` are the bytes from that place on before and
// after the edit (at least three, or all of them up to a line break or the
// end).
std::size_t utf8EditWidensFront(std::string_view front, std::string_view oldBehind,
                                std::string_view newBehind);
// The back edge: `oldBefore` and `newBefore` are the bytes in front of the
// second place before the edit and in front of the inserted text's end after
// it (each at least three, or all of them back to a line break or the start);
// `behind` is the text from the second place on (at least three bytes, or all
// of them up to the end).
std::size_t utf8EditWidensBack(std::string_view oldBefore, std::string_view newBefore,
                               std::string_view behind);
