// SPDX-License-Identifier: MIT
#pragma once

// Opens a non-blocking, close-on-exec IPv4 TCP socket with TCP_NODELAY, so
// that every send leaves at once, as the frame the operator wrote. Returns -1
// with errno set when no such socket can be had.
int openTcpSocket();

// Turns a socket option on; false with errno set when the system refuses.
bool enableSocketOption(int fd, int level, int option);
