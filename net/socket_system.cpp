// SPDX-License-Identifier: MIT
// The calls that POSIX sockets and Winsock 2 share. They differ in how a
// socket, its error and a few flags are spelled, which the spots marked
// _WIN32 below say once; everything after them is the same on both.
#include "net/socket_system.h"

#include "net/socket_faults.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>

namespace {

#ifdef _WIN32
using Native = SOCKET;
using AddressLength = int;
constexpr Native kNoNative = INVALID_SOCKET;
// Winsock raises no signal, and a socket of ours is non-blocking as a whole.
constexpr int kReceiveFlags = 0;
constexpr int kSendFlags = 0;
// A connect under way, as the call that starts it tells.
constexpr int kConnectUnderWay = WSAEWOULDBLOCK;

int lastError()
{
    return WSAGetLastError();
}

// Counts as Winsock takes them; a longer request is cut to what fits.
int callSize(qint64 size)
{
    return int(std::min<qint64>(size, INT_MAX));
}
#else
using Native = int;
using AddressLength = socklen_t;
constexpr Native kNoNative = -1;
// MSG_NOSIGNAL: a peer that has gone must never end the program by SIGPIPE.
constexpr int kReceiveFlags = MSG_DONTWAIT;
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;
constexpr int kConnectUnderWay = EINPROGRESS;

int lastError()
{
    return errno;
}

size_t callSize(qint64 size)
{
    return size_t(size);
}
#endif

Native native(SocketHandle socket)
{
    return static_cast<Native>(socket);
}

int enableOption(SocketHandle socket, int level, int option)
{
    if (const int injected = injectedSocketFailure("setsockopt"))
        return injected;
#ifdef _WIN32
    const BOOL on = TRUE;
#else
    const int on = 1;
#endif
    return ::setsockopt(native(socket), level, option, reinterpret_cast<const char *>(&on),
                        sizeof on) == 0
               ? 0
               : lastError();
}

int makeNonBlocking(SocketHandle socket)
{
#ifdef _WIN32
    if (const int injected = injectedSocketFailure("ioctlsocket"))
        return injected;
    u_long on = 1;
    return ::ioctlsocket(native(socket), FIONBIO, &on) == 0 ? 0 : lastError();
#else
    // Made so by socket() and accept4() already.
    Q_UNUSED(socket);
    return 0;
#endif
}

// A call of the socket's own, tried again while a signal interrupted it
// before it did anything (POSIX; Winsock has no such case).
template<class Call> auto uninterrupted(Call call)
{
    auto result = call();
#ifndef _WIN32
    while (result < 0 && errno == EINTR)
        result = call();
#endif
    return result;
}

sockaddr_in ipv4Address(quint32 address, quint16 port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

} // namespace

SocketHandle openTcpSocket(int *error)
{
    startSockets();
#ifdef _WIN32
    // Overlapped, as socket() makes them; not inherited by child processes.
    Native socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == kNoNative && lastError() == WSAEINVAL) {
        // Windows 7 before its SP1 update does not know the flag.
        socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (socket != kNoNative)
            ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    }
#else
    const Native socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#endif
    if (socket == kNoNative) {
        *error = lastError();
        return kNoSocket;
    }
    return SocketHandle(socket);
}

SocketCallFailure prepareSocket(SocketHandle socket)
{
    if (const int error = makeNonBlocking(socket))
        return {error, "ioctlsocket"};
    if (const int error = enableOption(socket, IPPROTO_TCP, TCP_NODELAY))
        return {error, "setsockopt"};
    return {};
}

int closeSocket(SocketHandle socket)
{
#ifdef _WIN32
    return ::closesocket(native(socket)) == 0 ? 0 : lastError();
#else
    // Linux releases the descriptor even when close() is interrupted.
    if (::close(native(socket)) < 0 && errno != EINTR)
        return errno;
    return 0;
#endif
}

quint32 dottedAddress(const QByteArray &text)
{
    return ::inet_addr(text.constData());
}

int startConnect(SocketHandle socket, quint32 address, quint16 port)
{
    const sockaddr_in remote = ipv4Address(address, port);
    if (::connect(native(socket), reinterpret_cast<const sockaddr *>(&remote), sizeof remote) ==
            0 ||
        lastError() == kConnectUnderWay)
        return 0;
    return lastError();
}

qint64 bytesWaiting(SocketHandle socket)
{
#ifdef _WIN32
    u_long count = 0;
    if (::ioctlsocket(native(socket), FIONREAD, &count) != 0)
        return 0;
#else
    int count = 0;
    if (::ioctl(native(socket), FIONREAD, &count) < 0)
        return 0;
#endif
    return qint64(count);
}

qint64 receiveBytes(SocketHandle socket, void *buffer, qint64 max, int *error)
{
    const qint64 count = uninterrupted([&] {
        return ::recv(native(socket), static_cast<char *>(buffer), callSize(max), kReceiveFlags);
    });
    if (count < 0)
        *error = lastError();
    return count < 0 ? -1 : count;
}

qint64 peekByte(SocketHandle socket, int *error)
{
    char byte;
    const qint64 count =
        uninterrupted([&] { return ::recv(native(socket), &byte, 1, kReceiveFlags | MSG_PEEK); });
    if (count < 0)
        *error = lastError();
    return count < 0 ? -1 : count;
}

qint64 sendBytes(SocketHandle socket, const void *data, qint64 size, int *error)
{
    const qint64 count = uninterrupted([&] {
        return ::send(native(socket), static_cast<const char *>(data), callSize(size), kSendFlags);
    });
    if (count < 0)
        *error = lastError();
    return count < 0 ? -1 : count;
}

bool isWouldBlock(int error)
{
#ifdef _WIN32
    return error == WSAEWOULDBLOCK;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

int holdListeningPort(SocketHandle socket)
{
#ifdef _WIN32
    // Nothing is asked of Windows: a socket bound with no option has, since
    // Windows Server 2003, the system's "enhanced socket security".
    // Microsoft's "Using SO_REUSEADDR and SO_EXCLUSIVEADDRUSE" gives in its
    // tables what a second bind on our port then meets while we listen on
    // every address:
    //  - on every address, with any option: refused (10048 or 10013), so no
    //    second server, ours or another, takes the port from us;
    //  - from another user account: refused on every address and each one;
    //  - from a program of the operator's own account: one specific address
    //    (127.0.0.1, or one network card's) can still be bound, with or
    //    without SO_REUSEADDR, and connections to that address then go to
    //    it. Likewise our bind succeeds while another program already holds
    //    the port on one specific address, which keeps that address's peers.
    // SO_EXCLUSIVEADDRUSE would refuse that last case too, but the same page
    // says a port bound with it cannot be bound again with it while a
    // connection it accepted is still active: after Client, or after the
    // window closed, our end of each peer's connection waits in FIN_WAIT_2
    // for as long as the peer keeps its end open, then in TIME_WAIT, and the
    // operator's next Server on that port would fail with 10048 for minutes.
    // A program of the operator's own account can end or steer this one in
    // any case, so guarding against it protects nothing; being able to
    // listen again at once is what the operator needs. SO_REUSEADDR is never
    // set: it would let other accounts' sockets share the port.
    Q_UNUSED(socket);
    return 0;
#else
    // A port left in TIME_WAIT by earlier peers can be listened on again at
    // once; one that another socket listens on is still refused by bind().
    return enableOption(socket, SOL_SOCKET, SO_REUSEADDR);
#endif
}

int bindToAnyAddress(SocketHandle socket, quint16 port)
{
    const sockaddr_in local = ipv4Address(htonl(INADDR_ANY), port);
    return ::bind(native(socket), reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0
               ? 0
               : lastError();
}

int startListening(SocketHandle socket, int backlog)
{
    return ::listen(native(socket), backlog) == 0 ? 0 : lastError();
}

quint16 boundPort(SocketHandle socket)
{
    sockaddr_in local{};
    AddressLength length = sizeof local;
    if (::getsockname(native(socket), reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

SocketHandle acceptPeer(SocketHandle listener, int *error)
{
#ifdef _WIN32
    const Native peer = ::accept(native(listener), nullptr, nullptr);
    // The peer's socket takes the listener's settings; say ours all the same.
    if (peer != kNoNative)
        ::SetHandleInformation(reinterpret_cast<HANDLE>(peer), HANDLE_FLAG_INHERIT, 0);
#else
    const Native peer = uninterrupted([&] {
        return ::accept4(native(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    });
#endif
    if (peer == kNoNative) {
        *error = lastError();
        return kNoSocket;
    }
    return SocketHandle(peer);
}

bool isOutOfResources(int error)
{
#ifdef _WIN32
    return error == WSAEMFILE || error == WSAENOBUFS;
#else
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
#endif
}
