// SPDX-License-Identifier: MIT
#include "net/server_socket.h"

#include "core/errors.h"
#include "net/socket_error.h"
#include "net/socket_events.h"
#include "net/socket_system.h"
#include "net/stream_socket.h"

#include <QTimer>

#include <algorithm>
#include <climits>

namespace {
constexpr int kListenQueue = 5;
// While accepting is paused, how often to look whether room has come free by
// other means than a peer of ours leaving (which resumes at once), such as a
// raised limit: first after 100 ms, then half as often each time
// up to every 1.6 s, since near the limit the count can take time in
// proportion to the open descriptors.
constexpr int kAcceptBackoffMs = 100;
constexpr int kAcceptBackoffMaxMs = 1600;
} // namespace

ServerConnection::ServerConnection(ServerSocket &server, SocketHandle socket)
    : QObject(&server)
    , m_server(server)
    , m_stream(new StreamSocket(socket, StreamSocket::State::Connected, this))
{
}

int ServerConnection::bytesAvailable() const
{
    return int(qMin<qint64>(m_stream->bytesAvailable(), INT_MAX));
}

int ServerConnection::receive(void *buffer, int count)
{
    int error = 0;
    const qint64 n = m_stream->read(buffer, count, &error);
    if (n < 0) {
        m_server.disconnectClient(this);
        throw socketCallError(error, "recv");
    }
    return int(n);
}

int ServerConnection::send(const void *data, int count)
{
    int error = 0;
    const qint64 n = m_stream->write(data, count, &error);
    if (n < 0 && error != 0) {
        m_server.disconnectClient(this);
        throw socketCallError(error, "send");
    }
    return int(n);
}

ServerSocket::ServerSocket(QObject *parent)
    : QObject(parent)
    , m_backoff(new QTimer(this))
{
    m_backoff->setSingleShot(true);
    connect(m_backoff, &QTimer::timeout, this, [this] { resumeAccepting(); });
}

ServerSocket::~ServerSocket()
{
    close();
}

void ServerSocket::setPort(int port)
{
    if (port == m_port)
        return;
    if (m_active)
        throw SocketError(QStringLiteral("Can't change value while socket is active"));
    m_port = port;
}

void ServerSocket::open()
{
    if (m_active)
        return;
    int error = 0;
    const SocketHandle socket = openTcpSocket(&error);
    if (socket == kNoSocket)
        throw SocketError(QStringLiteral("Can't create new socket"));
    auto fail = [socket](int code, const char *api) {
        closeSocket(socket);
        return socketCallError(code, api);
    };

    if (const SocketCallFailure failure = prepareSocket(socket))
        throw fail(failure.error, failure.call);
    if ((error = holdListeningPort(socket)) != 0)
        throw fail(error, "setsockopt");
    if ((error = bindToAnyAddress(socket, quint16(m_port & 0xFFFF))) != 0)
        throw fail(error, "bind");
    // Incoming peers are watched for before anyone hears of the listen; a
    // listener that could report nothing is closed again with the error.
    auto *events = new SocketEvents(socket, this);
    if (const SocketCallFailure failure = events->setupFailure()) {
        delete events;
        throw fail(failure.error, failure.call);
    }
    if ((error = startListening(socket, kListenQueue)) != 0) {
        delete events;
        const SocketError failure = fail(error, "listen");
        // The operator has always seen "OnListen" before this error.
        if (onListen)
            onListen();
        throw failure;
    }

    m_socket = socket;
    m_listening = events;
    m_listening->onReadable = [this] { acceptOne(); };
    m_listening->watchRead(true);
    m_accepting = true;
    m_active = true;
    if (onListen)
        onListen();
}

void ServerSocket::close()
{
    m_backoff->stop();
    for (ServerConnection *connection : std::exchange(m_connections, {})) {
        connection->m_stream->close();
        connection->deleteLater();
    }
    if (m_listening) {
        m_listening->stop();
        m_listening->deleteLater();
        m_listening = nullptr;
    }
    m_accepting = false;
    if (m_socket != kNoSocket)
        closeSocket(std::exchange(m_socket, kNoSocket));
    m_active = false;
}

int ServerSocket::localPort() const
{
    return m_socket == kNoSocket ? 0 : boundPort(m_socket);
}

void ServerSocket::pauseAccepting()
{
    // The peer stays in the listening queue and the listener stays readable:
    // stop listening for it rather than spin.
    m_listening->watchRead(false);
    m_accepting = false;
    m_backoff->start(kAcceptBackoffMs);
}

void ServerSocket::resumeAccepting()
{
    if (!m_listening || m_accepting)
        return;
    if (roomForPeer()) {
        m_backoff->stop();
        m_accepting = true;
        m_listening->watchRead(true); // a waiting peer is reported at once
    } else if (!m_backoff->isActive()) {
        m_backoff->start(std::min(2 * m_backoff->interval(), kAcceptBackoffMaxMs));
    }
}

void ServerSocket::acceptOne()
{
    // Peers never take what the rest of the process needs (on Linux, its
    // reserve of descriptors): while only that is left they wait, unseen, in
    // the listening queue, as after a failed accept.
    if (!roomForPeer()) {
        pauseAccepting();
        return;
    }
    int error = 0;
    const SocketHandle socket = acceptPeer(m_socket, &error);
    if (socket == kNoSocket) {
        if (isOutOfResources(error))
            pauseAccepting();
        return; // a failed accept makes no connection and says nothing
    }
    // A peer whose socket cannot be made ready (every reply leaving at once)
    // or watched is dropped before anyone hears of it, as after a failed
    // accept, and the operator is told which call failed.
    if (const SocketCallFailure failure = prepareSocket(socket)) {
        closeSocket(socket);
        report(socketCallError(failure.error, failure.call));
        return;
    }

    // The connection owns the socket before anyone hears of it.
    auto *connection = new ServerConnection(*this, socket);
    StreamSocket *stream = connection->m_stream;
    if (const SocketCallFailure failure = stream->setupFailure()) {
        delete connection; // its socket is closed already
        report(socketCallError(failure.error, failure.call));
        return;
    }
    m_connections.append(connection);
    stream->onWritable = [this, connection] {
        if (onClientWrite)
            onClientWrite(*connection);
    };
    stream->onReadable = [this, connection] {
        if (onClientRead)
            onClientRead(*connection);
    };
    stream->onClosed = [this, connection](int error) {
        if (error != 0) {
            // Never reported as closed: released silently so the descriptor
            // does not leak, and the error goes to the report.
            release(connection);
            report(asyncSocketError(error));
            return;
        }
        disconnectClient(connection);
    };

    // Each event may have closed the server, and the connection with it.
    if (onGetSocket)
        onGetSocket(socket);
    if (onClientConnect && holds(connection))
        onClientConnect(*connection);
    if (onAccept && holds(connection))
        onAccept(*connection);
}

void ServerSocket::report(const Error &error) const
{
    if (onError)
        onError(error);
}

void ServerSocket::disconnectClient(ServerConnection *connection)
{
    if (!holds(connection))
        return;
    if (onClientDisconnect)
        onClientDisconnect(*connection);
    release(connection);
}

void ServerSocket::release(ServerConnection *connection)
{
    if (!m_connections.removeOne(connection))
        return;
    connection->m_stream->close();
    connection->deleteLater();
    // A peer that leaves gives its socket back: the next may come in.
    resumeAccepting();
}
