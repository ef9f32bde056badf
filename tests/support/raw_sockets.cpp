// SPDX-License-Identifier: MIT
#include "support/raw_sockets.h"

#include "net/socket_system.h"

// What differs between the two socket APIs, in one place; the rest is the same.
#ifdef _WIN32
#include <ws2tcpip.h>

namespace {
using SocketLength = int;
constexpr int kNoSignal = 0; // Winsock raises no signal

SOCKET native(RawSocket socket)
{
    return static_cast<SOCKET>(socket);
}

RawSocket openStream(bool nonBlocking)
{
    // Qt Network starts Winsock only with its first socket; these may come
    // first, so they start it as the program does.
    startSockets();
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return kNoRawSocket;
    u_long on = nonBlocking ? 1 : 0;
    ::ioctlsocket(socket, FIONBIO, &on);
    return RawSocket(socket);
}

bool connectInProgress(int error)
{
    return error == WSAEWOULDBLOCK;
}

int pollSockets(WSAPOLLFD *entries, int count, int timeoutMs)
{
    return ::WSAPoll(entries, ULONG(count), timeoutMs);
}
using PollEntry = WSAPOLLFD;

void setLastRawSocketError(int error)
{
    WSASetLastError(error);
}
} // namespace

int lastRawSocketError()
{
    return WSAGetLastError();
}

void closeRawSocket(RawSocket socket)
{
    ::closesocket(native(socket));
}

void shutdownRaw(RawSocket socket)
{
    ::shutdown(native(socket), SD_BOTH);
}
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using SocketLength = socklen_t;
constexpr int kNoSignal = MSG_NOSIGNAL;

int native(RawSocket socket)
{
    return int(socket);
}

RawSocket openStream(bool nonBlocking)
{
    const int socket =
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    return socket < 0 ? kNoRawSocket : RawSocket(socket);
}

bool connectInProgress(int error)
{
    return error == EINPROGRESS;
}

int pollSockets(pollfd *entries, int count, int timeoutMs)
{
    return ::poll(entries, nfds_t(count), timeoutMs);
}
using PollEntry = pollfd;

void setLastRawSocketError(int error)
{
    errno = error;
}
} // namespace

int lastRawSocketError()
{
    return errno;
}

void closeRawSocket(RawSocket socket)
{
    ::close(native(socket));
}

void shutdownRaw(RawSocket socket)
{
    ::shutdown(native(socket), SHUT_RDWR);
}
#endif

namespace {

template<class T> void setOption(RawSocket socket, int level, int option, const T &value)
{
    ::setsockopt(native(socket), level, option, reinterpret_cast<const char *>(&value),
                 sizeof value);
}

bool pollOne(RawSocket socket, short events, int timeoutMs)
{
    PollEntry entry{};
    entry.fd = native(socket);
    entry.events = events;
    return pollSockets(&entry, 1, timeoutMs) > 0;
}

} // namespace

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

RawSocket listenOnLoopback(int backlog, quint16 *port)
{
    const RawSocket socket = openStream(false);
    if (socket == kNoRawSocket)
        return kNoRawSocket;
    sockaddr_in address = loopbackAddress(0);
    SocketLength length = sizeof address;
    if (::bind(native(socket), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(native(socket), backlog) != 0 ||
        ::getsockname(native(socket), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        closeRawSocket(socket);
        return kNoRawSocket;
    }
    *port = ntohs(address.sin_port);
    return socket;
}

RawSocket acceptConnection(RawSocket listener)
{
    // INVALID_SOCKET and -1 both become kNoRawSocket.
    return RawSocket(::accept(native(listener), nullptr, nullptr));
}

RawSocket connectToLoopback(quint16 port)
{
    const RawSocket socket = openStream(false);
    if (socket == kNoRawSocket)
        return kNoRawSocket;
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(native(socket), reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
        0) {
        const int error = lastRawSocketError();
        closeRawSocket(socket);
        setLastRawSocketError(error);
        return kNoRawSocket;
    }
    setOption(socket, IPPROTO_TCP, TCP_NODELAY, int(1));
    return socket;
}

RawSocket startConnectToLoopback(quint16 port, int *error)
{
    *error = 0;
    const RawSocket socket = openStream(true);
    if (socket == kNoRawSocket) {
        *error = lastRawSocketError();
        return kNoRawSocket;
    }
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(native(socket), reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
            0 &&
        !connectInProgress(lastRawSocketError())) {
        *error = lastRawSocketError();
        closeRawSocket(socket);
        return kNoRawSocket;
    }
    return socket;
}

bool connectEnded(RawSocket socket, int timeoutMs, int *error)
{
    // A failed connect shows as an error (Windows) or as writable (Linux).
    if (!pollOne(socket, POLLOUT, timeoutMs))
        return false;
    *error = 0;
    SocketLength length = sizeof *error;
    ::getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(error), &length);
    return true;
}

bool waitReadable(RawSocket socket, int timeoutMs)
{
    return pollOne(socket, POLLIN, timeoutMs);
}

bool connectionEnded(RawSocket socket)
{
    // Readable, and a peek reads the end (0) or an error rather than a byte.
    char byte;
    return waitReadable(socket, 0) && ::recv(native(socket), &byte, 1, MSG_PEEK) <= 0;
}

qint64 sendRaw(RawSocket socket, const char *data, qint64 size)
{
    return ::send(native(socket), data, int(size), kNoSignal);
}

qint64 sendRaw(RawSocket socket, const QByteArray &bytes)
{
    return sendRaw(socket, bytes.constData(), bytes.size());
}

qint64 receiveRaw(RawSocket socket, char *buffer, qint64 max)
{
    return ::recv(native(socket), buffer, int(max), 0);
}

void setSendTimeout(RawSocket socket, int seconds)
{
#ifdef _WIN32
    setOption(socket, SOL_SOCKET, SO_SNDTIMEO, DWORD(seconds * 1000));
#else
    setOption(socket, SOL_SOCKET, SO_SNDTIMEO, timeval{seconds, 0});
#endif
}

void setSendBufferSize(RawSocket socket, int bytes)
{
    setOption(socket, SOL_SOCKET, SO_SNDBUF, bytes);
}

void setReceiveBufferSize(RawSocket socket, int bytes)
{
    setOption(socket, SOL_SOCKET, SO_RCVBUF, bytes);
}

quint16 freePort()
{
    quint16 port = 0;
    const RawSocket socket = listenOnLoopback(1, &port);
    if (socket == kNoRawSocket)
        return 0;
    closeRawSocket(socket);
    return port;
}

void setLingerZero(qintptr descriptor)
{
    setOption(RawSocket(descriptor), SOL_SOCKET, SO_LINGER, linger{1, 0});
}
