// SPDX-License-Identifier: MIT
#include "net/server_socket.h"

#include "core/errors.h"
#include "net/descriptor_reserve.h"
#include "net/socket_error.h"
#include "net/stream_socket.h"
#include "net/tcp_socket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kListenQueue = 5;
// While accepting is paused, how often to look whether descriptors have come
// free by other means than a peer of ours leaving (which resumes at once),
// such as a raised limit: first after 100 ms, then half as often each time
// up to every 1.6 s, since near the limit the count can take time in
// proportion to the open descriptors.
constexpr int kAcceptBackoffMs = 100;
constexpr int kAcceptBackoffMaxMs = 1600;
} // namespace

ServerConnection::ServerConnection(ServerSocket &server, int fd)
    : QObject(&server)
    , m_server(server)
    , m_stream(new StreamSocket(fd, StreamSocket::State::Connected, this))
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
    const int fd = openTcpSocket();
    if (fd < 0)
        throw SocketError(QStringLiteral("Can't create new socket"));
    auto fail = [fd](const char *api) {
        const int error = errno;
        ::close(fd);
        return socketCallError(error, api);
    };

    // A port left in TIME_WAIT by earlier peers can be listened on again at
    // once; one that another socket listens on is still refused by bind().
    if (!enableSocketOption(fd, SOL_SOCKET, SO_REUSEADDR))
        throw fail("setsockopt");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<std::uint16_t>(m_port & 0xFFFF));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) < 0)
        throw fail("bind");
    if (::listen(fd, kListenQueue) < 0) {
        const SocketError error = fail("listen");
        // The operator has always seen "OnListen" before this error.
        if (onListen)
            onListen();
        throw error;
    }

    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptOne(); });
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
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    m_active = false;
}

int ServerSocket::localPort() const
{
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &len) < 0)
        return 0;
    return ntohs(local.sin_port);
}

bool ServerSocket::roomForPeer()
{
    const int reserve = descriptorReserve();
    return freeDescriptors(reserve + 1) > reserve;
}

void ServerSocket::pauseAccepting()
{
    // The peer stays in the listening queue and the listener stays readable:
    // stop listening for it rather than spin.
    m_notifier->setEnabled(false);
    m_backoff->start(kAcceptBackoffMs);
}

void ServerSocket::resumeAccepting()
{
    if (!m_notifier || m_notifier->isEnabled())
        return;
    if (roomForPeer()) {
        m_backoff->stop();
        m_notifier->setEnabled(true); // a waiting peer makes it fire at once
    } else if (!m_backoff->isActive()) {
        m_backoff->start(std::min(2 * m_backoff->interval(), kAcceptBackoffMaxMs));
    }
}

void ServerSocket::acceptOne()
{
    // Peers never take the descriptors that the rest of the process needs:
    // while only the reserve is left they wait, unseen, in the listening
    // queue, as after a failed accept.
    if (!roomForPeer()) {
        pauseAccepting();
        return;
    }
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            pauseAccepting();
        return; // a failed accept makes no connection and says nothing
    }
    // Every reply leaves at once; a peer whose socket cannot be set so is
    // dropped as after a failed accept.
    if (!enableSocketOption(fd, IPPROTO_TCP, TCP_NODELAY)) {
        ::close(fd);
        return;
    }

    // The connection owns the descriptor before anyone hears of it.
    auto *connection = new ServerConnection(*this, fd);
    StreamSocket *stream = connection->m_stream;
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
        onGetSocket(fd);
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
    // A peer that leaves gives its descriptor back: the next may come in.
    resumeAccepting();
}
