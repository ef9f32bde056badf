// SPDX-License-Identifier: MIT
#include "net/client_socket.h"

#include "core/errors.h"
#include "net/socket_error.h"
#include "net/stream_socket.h"
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
const QString kCantChange = QStringLiteral("Can't change value while socket is active");

// The standard dotted-notation conversion; no name is ever looked up. Text
// that is no such address gives the all-ones address, as inet_addr does.
in_addr_t numericAddress(const QString &text)
{
    if (text.contains(QChar(0)))
        return INADDR_NONE;
    bool latin1 = true;
    for (QChar c : text)
        latin1 = latin1 && c.unicode() <= 0xFF;
    return latin1 ? ::inet_addr(text.toLatin1().constData()) : INADDR_NONE;
}

// Raises a failed close() of the disconnect procedure.
void raiseCloseError(int error)
{
    if (error != 0)
        throw socketCallError(error, "closesocket");
}
} // namespace

ClientSocket::ClientSocket(QObject *parent)
    : QObject(parent)
{
}

ClientSocket::~ClientSocket() = default; // the socket, a child, closes without events

void ClientSocket::setAddress(const QString &address)
{
    if (address.compare(m_address, Qt::CaseInsensitive) == 0)
        return;
    if (m_active)
        throw SocketError(kCantChange);
    m_address = address;
}

void ClientSocket::setPort(int port)
{
    if (port == m_port)
        return;
    if (m_active)
        throw SocketError(kCantChange);
    m_port = port;
}

void ClientSocket::setActive(bool active)
{
    if (active == m_active)
        return;
    if (active)
        startAttempt();
    else
        raiseCloseError(disconnectProcedure(m_socket));
}

void ClientSocket::report(const Error &error) const
{
    if (onError)
        onError(error);
}

void ClientSocket::abandonCurrent()
{
    if (!m_socket)
        return;
    // A pending attempt replaced by a new one: closed, its outcome never heard.
    m_socket->close();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void ClientSocket::startAttempt()
{
    abandonCurrent();
    const int fd = openTcpSocket();
    if (fd < 0)
        throw SocketError(QStringLiteral("Can't create new socket"));
    auto *socket = new StreamSocket(fd, StreamSocket::State::Connecting, this);
    m_socket = socket;

    if (m_address.isEmpty()) {
        raiseCloseError(disconnectProcedure(socket));
        throw SocketError(QStringLiteral("No address specified"));
    }

    socket->onConnectResult = [this, socket](int error) {
        if (socket != m_socket)
            return;
        if (error != 0) {
            abandonCurrent();
            report(asyncSocketError(error));
            return;
        }
        m_active = true;
        if (onConnect)
            onConnect();
    };
    socket->onClosed = [this, socket](int error) {
        if (error != 0) {
            report(asyncSocketError(error)); // reset: the connection still counts as established
            return;
        }
        if (const int closeError = disconnectProcedure(socket))
            report(socketCallError(closeError, "closesocket"));
    };
    socket->onReadable = [this, socket] {
        if (socket == m_socket && onRead)
            onRead();
    };
    socket->onWritable = [this, socket] {
        if (socket == m_socket && onWrite)
            onWrite();
    };

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = numericAddress(m_address);
    remote.sin_port = htons(static_cast<std::uint16_t>(m_port & 0xFFFF));
    const bool refused =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) < 0 &&
        errno != EINPROGRESS;
    const int connectError = refused ? errno : 0;

    // The connect is under way (its outcome comes from the event loop, after
    // this returns) or has failed at once; either way the attempt began.
    if (onConnecting)
        onConnecting();
    if (connectError != 0) {
        raiseCloseError(disconnectProcedure(socket));
        throw socketCallError(connectError, "connect");
    }
}

int ClientSocket::disconnectProcedure(StreamSocket *socket)
{
    if (!socket || socket != m_socket)
        return 0;
    m_active = false;
    // The socket is still open while the event runs.
    if (onDisconnect)
        onDisconnect();
    // The handler may have started something new; only our socket is closed.
    if (socket != m_socket)
        return 0;
    m_socket = nullptr;
    const int error = socket->close();
    socket->deleteLater();
    return error;
}

bool ClientSocket::established() const
{
    return m_active && m_socket && m_socket->isOpen();
}

int ClientSocket::bytesAvailable() const
{
    if (!established())
        return 0;
    return int(qMin<qint64>(m_socket->bytesAvailable(), INT_MAX));
}

int ClientSocket::receive(void *buffer, int count)
{
    if (!established())
        return 0;
    int error = 0;
    const qint64 n = m_socket->read(buffer, count, &error);
    if (n < 0) {
        raiseCloseError(disconnectProcedure(m_socket));
        throw socketCallError(error, "recv");
    }
    return int(n);
}

int ClientSocket::send(const void *data, int count)
{
    if (!established())
        return 0;
    int error = 0;
    const qint64 n = m_socket->write(data, count, &error);
    if (n < 0 && error != 0) {
        raiseCloseError(disconnectProcedure(m_socket));
        throw socketCallError(error, "send");
    }
    return int(n);
}
