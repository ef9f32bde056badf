// SPDX-License-Identifier: MIT
// The system's sockets on Windows: Winsock 2 SOCKET handles, WSAGetLastError()
// and the system's message table.
#include "net/socket_system.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <climits>

namespace {

SOCKET handle(SocketHandle socket)
{
    return static_cast<SOCKET>(socket);
}

// Winsock is started once, before the first socket, and left to the end of
// the process.
void startWinsock()
{
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
}

int lastError()
{
    return WSAGetLastError();
}

int enableOption(SocketHandle socket, int level, int option)
{
    const BOOL on = TRUE;
    return ::setsockopt(handle(socket), level, option, reinterpret_cast<const char *>(&on),
                        sizeof on) == 0
               ? 0
               : lastError();
}

int makeNonBlocking(SocketHandle socket)
{
    u_long on = 1;
    return ::ioctlsocket(handle(socket), FIONBIO, &on) == 0 ? 0 : lastError();
}

sockaddr_in ipv4Address(quint32 address, quint16 port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

int clampedSize(qint64 size)
{
    return int(std::min<qint64>(size, INT_MAX));
}

} // namespace

void prepareProcessForSockets()
{
    // Sockets are handles, with no per-process limit like Linux's descriptors,
    // and a send to a vanished peer fails without a signal.
    startWinsock();
}

SocketHandle openTcpSocket(int *error)
{
    startWinsock();
    // Overlapped, as socket() makes them; not inherited by child processes.
    SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET && lastError() == WSAEINVAL) {
        // Windows 7 before its SP1 update does not know the flag.
        socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (socket != INVALID_SOCKET)
            ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    }
    if (socket == INVALID_SOCKET) {
        *error = lastError();
        return kNoSocket;
    }
    int failed = makeNonBlocking(SocketHandle(socket));
    if (failed == 0)
        failed = enableOption(SocketHandle(socket), IPPROTO_TCP, TCP_NODELAY);
    if (failed != 0) {
        ::closesocket(socket);
        *error = failed;
        return kNoSocket;
    }
    return SocketHandle(socket);
}

int closeSocket(SocketHandle socket)
{
    return ::closesocket(handle(socket)) == 0 ? 0 : lastError();
}

int disableSendDelay(SocketHandle socket)
{
    return enableOption(socket, IPPROTO_TCP, TCP_NODELAY);
}

quint32 dottedAddress(const QByteArray &text)
{
    return ::inet_addr(text.constData());
}

int startConnect(SocketHandle socket, quint32 address, quint16 port)
{
    const sockaddr_in remote = ipv4Address(address, port);
    if (::connect(handle(socket), reinterpret_cast<const sockaddr *>(&remote), sizeof remote) ==
            0 ||
        lastError() == WSAEWOULDBLOCK)
        return 0;
    return lastError();
}

qint64 bytesWaiting(SocketHandle socket)
{
    u_long count = 0;
    if (::ioctlsocket(handle(socket), FIONREAD, &count) != 0)
        return 0;
    return qint64(count);
}

qint64 receiveBytes(SocketHandle socket, void *buffer, qint64 max, int *error)
{
    const int count = ::recv(handle(socket), static_cast<char *>(buffer), clampedSize(max), 0);
    if (count == SOCKET_ERROR) {
        *error = lastError();
        return -1;
    }
    return count;
}

qint64 sendBytes(SocketHandle socket, const void *data, qint64 size, int *error)
{
    const int count = ::send(handle(socket), static_cast<const char *>(data), clampedSize(size), 0);
    if (count == SOCKET_ERROR) {
        *error = lastError();
        return -1;
    }
    return count;
}

bool isWouldBlock(int error)
{
    return error == WSAEWOULDBLOCK;
}

int holdListeningPort(SocketHandle socket)
{
    // Never SO_REUSEADDR here: on Windows it lets another program bind the
    // same port and take the peers meant for us. Exclusive use makes a port
    // that another socket holds fail bind() with WSAEADDRINUSE instead.
    return enableOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE);
}

int bindToAnyAddress(SocketHandle socket, quint16 port)
{
    const sockaddr_in local = ipv4Address(htonl(INADDR_ANY), port);
    return ::bind(handle(socket), reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0
               ? 0
               : lastError();
}

int startListening(SocketHandle socket, int backlog)
{
    return ::listen(handle(socket), backlog) == 0 ? 0 : lastError();
}

quint16 boundPort(SocketHandle socket)
{
    sockaddr_in local{};
    int length = sizeof local;
    if (::getsockname(handle(socket), reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

SocketHandle acceptPeer(SocketHandle listener, int *error)
{
    const SOCKET peer = ::accept(handle(listener), nullptr, nullptr);
    if (peer == INVALID_SOCKET) {
        *error = lastError();
        return kNoSocket;
    }
    // The peer's socket takes the listener's settings; say ours all the same.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(peer), HANDLE_FLAG_INHERIT, 0);
    if (const int failed = makeNonBlocking(SocketHandle(peer))) {
        ::closesocket(peer);
        *error = failed;
        return kNoSocket;
    }
    return SocketHandle(peer);
}

bool isOutOfResources(int error)
{
    return error == WSAEMFILE || error == WSAENOBUFS;
}

bool roomForPeer()
{
    // Sockets are handles, with no per-process limit that peers could use up
    // before the rest of the process; an accept that fails for lack of them
    // pauses accepting all the same (isOutOfResources()).
    return true;
}

QString systemErrorDescription(int code)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString result = length > 0 ? QString::fromWCharArray(text, int(length)) : QString();
    ::LocalFree(text);
    return result;
}
