// SPDX-License-Identifier: MIT
#include "net/client_socket.h"

#include "core/errors.h"
#include "net/socket_error.h"
#include "net/socket_system.h"
#include "net/stream_socket.h"

#include <climits>

namespace {
const QString kCantChange = QStringLiteral("Can't change value while socket is active");

// The standard dotted-notation conversion; no name is ever looked up. Text
// that is no such address gives the all-ones address, as inet_addr does.
quint32 numericAddress(const QString &text)
{
    constexpr quint32 kAllOnes = 0xFFFFFFFF;
    if (text.contains(QChar(0)))
        return kAllOnes;
    bool latin1 = true;
    for (QChar c : text)
        latin1 = latin1 && c.unicode() <= 0xFF;
    return latin1 ? dottedAddress(text.toLatin1()) : kAllOnes;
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
    int openError = 0;
    const SocketHandle handle = openTcpSocket(&openError);
    if (handle == kNoSocket)
        throw SocketError(QStringLiteral("Can't create new socket"));
    const SocketCallFailure prepared = prepareSocket(handle);
    auto *socket = new StreamSocket(handle, StreamSocket::State::Connecting, this);
    m_socket = socket;

    // A socket that cannot be made ready or watched would report nothing: it
    // ends the attempt as an empty address does, with the disconnect
    // procedure and then the error naming the call, before "OnConnecting".
    if (const SocketCallFailure failure = prepared ? prepared : socket->setupFailure()) {
        raiseCloseError(disconnectProcedure(socket));
        throw socketCallError(failure.error, failure.call);
    }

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

    const int connectError =
        startConnect(handle, numericAddress(m_address), quint16(m_port & 0xFFFF));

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

SocketHandle ClientSocket::socketHandle() const
{
    return m_socket ? m_socket->handle() : kNoSocket;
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
