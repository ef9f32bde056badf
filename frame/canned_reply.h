// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

// The fixed answer of the server role to every chunk it receives: a read
// holding registers response (MBAP header, then the PDU), transaction 0,
// unit 0xFE, one register of value 0. It is never built from the request.
inline constexpr std::array<std::uint8_t, 11> kCannedReply = {0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                                                              0xFE, 0x03, 0x02, 0x00, 0x00};
