// SPDX-License-Identifier: MIT
#pragma once

// Plain system calls for peers that Qt Network cannot play: a listener whose
// queue is full, a device on a thread of its own, crowds of raw connections.

#include <QtGlobal>

#include <netinet/in.h>

// 127.0.0.1:port.
sockaddr_in loopbackAddress(quint16 port);

// A blocking TCP listener on 127.0.0.1 at a port the system chooses, with
// the given queue. Returns the descriptor and sets *port; -1 on failure.
int listenOnLoopback(int backlog, quint16 *port);

// A blocking TCP connection to 127.0.0.1:port with TCP_NODELAY (small
// writes leave at once); -1 on failure, with errno saying why.
int connectToLoopback(quint16 port);

// A port that was free on 127.0.0.1 a moment ago, for a listener that takes
// a number rather than choosing one; 0 if none could be had.
quint16 freePort();

// Puts SO_LINGER 0 on a socket so that closing it sends a reset.
void setLingerZero(qintptr descriptor);
