// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1String>

// How the traffic log marks a frame the window sent (followed by the frame
// text as typed) and a chunk the client received (followed by its bytes in
// hex). The blanks are part of the texts.
inline constexpr QLatin1String kSendPrefix("-Send-       ");
inline constexpr QLatin1String kReceivePrefix("-Receive-  ");
