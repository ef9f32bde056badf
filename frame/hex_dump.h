// SPDX-License-Identifier: MIT
#pragma once

// How the traffic log shows bytes: each as two upper-case hex digits and a
// blank. Plain C++, so that the receive path can write it straight into the
// log's store and anything else into a buffer of its own.

#include <cstddef>
#include <cstdint>

// The characters the dump of `count` bytes takes.
constexpr std::size_t hexDumpSize(std::size_t count)
{
    return 3 * count;
}

// Writes the dump of `count` bytes at `out` (hexDumpSize(count) characters,
// no terminator) and returns the end of what it wrote.
inline char *writeHexDump(char *out, const std::uint8_t *bytes, std::size_t count)
{
    constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
        *out++ = ' ';
    }
    return out;
}
