// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// The system's TCP sockets as the rest of net/ uses them: the one place that
// knows the platform. socket_system.cpp holds the calls that POSIX sockets
// and Winsock 2 share, with a few spots where the two spell them otherwise;
// socket_system_unix.cpp and socket_system_win.cpp hold what each process
// needs of its own system. A call that fails gives the socket layer's own
// error code (errno, or WSAGetLastError() on Windows), which the operator's
// texts show as it is. What the system tells of a socket afterwards is
// socket_events.h.

// A socket of the system: a descriptor on Linux, a SOCKET handle (64 bits)
// on Windows; qintptr holds either, as Qt's own socket types do.
using SocketHandle = qintptr;
// No socket; Windows' INVALID_SOCKET is the same all-ones value.
inline constexpr SocketHandle kNoSocket = -1;

// A call of the system that failed, named as the operator's texts name it
// ("setsockopt", "WSAEventSelect", ...); error 0 when none did.
struct SocketCallFailure {
    int error = 0;
    const char *call = "";

    explicit operator bool() const { return error != 0; }
};

// Once per process, before the window: whatever the platform needs before
// peers come and go (on Linux, a send to a vanished peer never ends the
// process by SIGPIPE, and the limit on descriptors is raised as far as the
// system allows; on Windows, Winsock is started).
void prepareProcessForSockets();
// Starts what sockets need before the first one (Winsock on Windows; nothing
// on Linux). Safe to call any number of times; every socket of ours calls it.
void startSockets();

// ---- opening and closing

// A new IPv4 TCP socket that child processes do not inherit; kNoSocket, with
// *error set, when none can be had.
SocketHandle openTcpSocket(int *error);
// Makes a socket of ours, new or accepted, ready for the layer above:
// non-blocking, and with TCP_NODELAY so that every send leaves at once, as
// the frame the operator wrote. A failure names the call; the socket is then
// left for the caller to close.
SocketCallFailure prepareSocket(SocketHandle socket);
// 0, or the error of closing it. The socket is gone either way.
int closeSocket(SocketHandle socket);

// ---- the client's connect

// The standard conversion of IPv4 dotted notation (inet_addr), in network
// byte order; text that is no such address gives the all-ones address.
quint32 dottedAddress(const QByteArray &text);
// Starts connecting to an IPv4 address (network byte order) and port: 0 when
// the connect is under way or done, its error when it failed at once.
int startConnect(SocketHandle socket, quint32 address, quint16 port);

// ---- data

// Bytes that can be read at once; 0 when none or on failure.
qint64 bytesWaiting(SocketHandle socket);
// Reads up to max bytes: the count (0 when the peer closed in order), or -1
// with *error set (isWouldBlock() when nothing was waiting).
qint64 receiveBytes(SocketHandle socket, void *buffer, qint64 max, int *error);
// Looks at the next byte without taking it: 1, 0 when the peer closed in
// order, or -1 with *error set (isWouldBlock() when the connection stands
// and nothing is waiting; otherwise how it ended).
qint64 peekByte(SocketHandle socket, int *error);
// Hands bytes to the system in one call: the count it took, or -1 with
// *error set (isWouldBlock() when the send buffer was full). A peer that has
// gone gives an error, never a signal.
qint64 sendBytes(SocketHandle socket, const void *data, qint64 size, int *error);
// The error of a call that would have had to wait.
bool isWouldBlock(int error);

// ---- the server's listening socket

// The listening socket's hold on its port, set before bind(); 0 or the error
// of "setsockopt". socket_system.cpp says what each system is asked for.
int holdListeningPort(SocketHandle socket);
// Binds to every local IPv4 address at the port; 0 or the error.
int bindToAnyAddress(SocketHandle socket, quint16 port);
// Listens with a queue of `backlog`; 0 or the error.
int startListening(SocketHandle socket, int backlog);
// The port the socket is bound to; 0 when none.
quint16 boundPort(SocketHandle socket);
// The next peer in the queue, a socket that child processes do not inherit,
// still to be made ready (prepareSocket()); kNoSocket with *error set when
// none could be taken.
SocketHandle acceptPeer(SocketHandle listener, int *error);
// An accept that failed for lack of descriptors, handles or buffers: the
// peer stays in the queue, and accepting should pause and try again.
bool isOutOfResources(int error);
// Whether the process can take in one more peer and still keep what the rest
// of it needs (on Linux, the descriptors of descriptor_reserve.h).
bool roomForPeer();

// ---- errors

// The system's own description of an error code, as it gives it.
QString systemErrorDescription(int code);
