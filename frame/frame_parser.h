// SPDX-License-Identifier: MIT
#pragma once

#include <QStringView>

#include <array>
#include <cstdint>

// The bytes of one send; positions at and beyond the count are never sent.
inline constexpr int kFrameBufferSize = 1000;
using FrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;

// Turns the frame text into bytes, one token per byte, and returns the count.
// Tokens are cut at blanks and commas; a two-character token is read as the
// hex number "0x00" + token, any other by the integer syntax as it stands, and
// the low 8 bits of the value are stored. The buffer is preset to 0xFF.
//
// The first invalid token raises ConvertError naming the converted text; a
// text of more than kFrameBufferSize tokens raises ConvertError too. Tokens
// after the failing one are not converted.
int parseFrameText(QStringView text, FrameBuffer &buffer);
