// SPDX-License-Identifier: MIT
#pragma once

// Plain system calls for peers that Qt Network cannot play: a listener whose
// queue is full, a device on a thread of its own, crowds of raw connections.
// The same calls on Linux and on Windows (Winsock 2), independent of the
// program's own socket layer but for Winsock's start, which is the program's
// one startSockets().

#include <QByteArray>
#include <QtGlobal>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

// A socket of the test's own: a descriptor on Linux, a SOCKET on Windows.
using RawSocket = qintptr;
inline constexpr RawSocket kNoRawSocket = -1;

// The error code of the last call that failed on this thread (errno, or
// WSAGetLastError() on Windows).
int lastRawSocketError();

// 127.0.0.1:port.
sockaddr_in loopbackAddress(quint16 port);

// A blocking TCP listener on 127.0.0.1 at a port the system chooses, with
// the given queue. Returns the socket and sets *port; kNoRawSocket on failure.
RawSocket listenOnLoopback(int backlog, quint16 *port);

// The next connection of a listener's queue, waiting for one; kNoRawSocket
// on failure.
RawSocket acceptConnection(RawSocket listener);

// A blocking TCP connection to 127.0.0.1:port with TCP_NODELAY (small
// writes leave at once); kNoRawSocket on failure, with lastRawSocketError()
// saying why.
RawSocket connectToLoopback(quint16 port);

// A non-blocking connect to 127.0.0.1:port, under way or done; kNoRawSocket
// when it failed at once, with *error saying why.
RawSocket startConnectToLoopback(quint16 port, int *error);
// Whether such a connect has ended, as far as waiting up to `timeoutMs` shows;
// *error is its outcome then (0: connected).
bool connectEnded(RawSocket socket, int timeoutMs, int *error);

// Whether bytes (or the end of the connection) can be read within
// `timeoutMs` ms.
bool waitReadable(RawSocket socket, int timeoutMs);

// Whether the peer has ended the connection, in order or with a reset, as a
// look at the socket itself shows now (whatever its owner was told).
bool connectionEnded(RawSocket socket);

// Plain blocking send and recv: the count, or -1. A send to a peer that has
// gone fails; it never raises a signal.
qint64 sendRaw(RawSocket socket, const QByteArray &bytes);
qint64 sendRaw(RawSocket socket, const char *data, qint64 size);
qint64 receiveRaw(RawSocket socket, char *buffer, qint64 max);

// Gives up waiting in a blocking send after `seconds`.
void setSendTimeout(RawSocket socket, int seconds);
// The size of a socket's send or receive buffer.
void setSendBufferSize(RawSocket socket, int bytes);
void setReceiveBufferSize(RawSocket socket, int bytes);

// Closes the socket; shutdownRaw() first ends both directions, which wakes a
// thread blocked on it.
void closeRawSocket(RawSocket socket);
void shutdownRaw(RawSocket socket);

// A port that was free on 127.0.0.1 a moment ago, for a listener that takes
// a number rather than choosing one; 0 if none could be had.
quint16 freePort();

// Puts SO_LINGER 0 on a socket so that closing it sends a reset.
void setLingerZero(qintptr descriptor);
