// SPDX-License-Identifier: MIT
#pragma once

// Counting UTF-8 as Qt and the accessibility layer count text: in UTF-16
// code units.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// UTF-16 units in a piece of UTF-8: every byte that does not continue a
// sequence is one unit, a four-byte lead two.
std::int64_t utf16Length(std::string_view utf8);
// The start of the character that holds byte `index` (0 ... size).
std::size_t utf8CharStart(std::string_view bytes, std::size_t index);
// The byte offset at which `units` UTF-16 units of `bytes` have passed; an
// offset inside a character (between the halves of a surrogate pair) goes
// back to its start. Past the end: the size.
std::size_t utf8OffsetOfUnits(std::string_view bytes, std::int64_t units);
