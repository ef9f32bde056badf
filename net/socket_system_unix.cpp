// SPDX-License-Identifier: MIT
// The system's sockets on POSIX (Linux): descriptors, errno and strerror_r.
#include "net/socket_system.h"

#include "net/descriptor_reserve.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fd(SocketHandle socket)
{
    return int(socket);
}

int enableOption(SocketHandle socket, int level, int option)
{
    const int on = 1;
    return ::setsockopt(fd(socket), level, option, &on, sizeof on) == 0 ? 0 : errno;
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

void prepareProcessForSockets()
{
    // Every send already says MSG_NOSIGNAL; this keeps any other write to a
    // vanished peer from ending the program as well.
    std::signal(SIGPIPE, SIG_IGN);
    // Room for as many peers as the system allows the user. Nothing in the
    // process select()s on descriptors (Qt's event dispatchers and libxcb
    // poll), so numbers past 1024 are safe.
    raiseDescriptorLimit();
}

SocketHandle openTcpSocket(int *error)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        *error = errno;
        return kNoSocket;
    }
    if (const int failed = enableOption(socket, IPPROTO_TCP, TCP_NODELAY)) {
        ::close(socket);
        *error = failed;
        return kNoSocket;
    }
    return socket;
}

int closeSocket(SocketHandle socket)
{
    // Linux releases the descriptor even when close() is interrupted.
    if (::close(fd(socket)) < 0 && errno != EINTR)
        return errno;
    return 0;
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
    if (::connect(fd(socket), reinterpret_cast<const sockaddr *>(&remote), sizeof remote) == 0 ||
        errno == EINPROGRESS)
        return 0;
    return errno;
}

qint64 bytesWaiting(SocketHandle socket)
{
    int count = 0;
    if (::ioctl(fd(socket), FIONREAD, &count) < 0)
        return 0;
    return count;
}

qint64 receiveBytes(SocketHandle socket, void *buffer, qint64 max, int *error)
{
    // A signal that interrupts the call has read nothing: try again.
    ssize_t count;
    do
        count = ::recv(fd(socket), buffer, size_t(max), MSG_DONTWAIT);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        *error = errno;
    return count;
}

qint64 sendBytes(SocketHandle socket, const void *data, qint64 size, int *error)
{
    // MSG_NOSIGNAL: a peer that has gone must never end the program by SIGPIPE.
    // A signal that interrupts the call has not sent anything: try again.
    ssize_t count;
    do
        count = ::send(fd(socket), data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        *error = errno;
    return count;
}

bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

int holdListeningPort(SocketHandle socket)
{
    // A port left in TIME_WAIT by earlier peers can be listened on again at
    // once; one that another socket listens on is still refused by bind().
    return enableOption(socket, SOL_SOCKET, SO_REUSEADDR);
}

int bindToAnyAddress(SocketHandle socket, quint16 port)
{
    const sockaddr_in local = ipv4Address(htonl(INADDR_ANY), port);
    return ::bind(fd(socket), reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0
               ? 0
               : errno;
}

int startListening(SocketHandle socket, int backlog)
{
    return ::listen(fd(socket), backlog) == 0 ? 0 : errno;
}

quint16 boundPort(SocketHandle socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr *>(&local), &length) < 0)
        return 0;
    return ntohs(local.sin_port);
}

SocketHandle acceptPeer(SocketHandle listener, int *error)
{
    const int peer = ::accept4(fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) {
        *error = errno;
        return kNoSocket;
    }
    return peer;
}

bool isOutOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool roomForPeer()
{
    const int reserve = descriptorReserve();
    return freeDescriptors(reserve + 1) > reserve;
}

QString systemErrorDescription(int code)
{
    char buffer[256] = {};
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text ? text : "");
}
