// SPDX-License-Identifier: MIT
#pragma once

// How the traffic log marks a frame the window sent (followed by the frame
// text as typed) and a chunk the client received (followed by its bytes in
// hex). The blanks are part of the texts.
inline constexpr char kSendPrefix[] = "-Send-       ";
inline constexpr char kReceivePrefix[] = "-Receive-  ";
