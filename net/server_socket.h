// SPDX-License-Identifier: MIT
#pragma once

#include "net/socket_system.h"

#include <QList>
#include <QObject>

#include <functional>

class Error;
class SocketEvents;
class QTimer;
class StreamSocket;
class ServerSocket;

// One accepted peer of the server, from its accept until the peer closes it
// or the server stops; then it is closed at once and released once the event
// loop runs again, so a handler may still hold it. A closed one reads and
// sends nothing.
class ServerConnection : public QObject {
public:
    // Bytes that can be read at once.
    int bytesAvailable() const;
    // Reads up to count bytes. A failure closes the connection (its disconnect
    // event runs) and raises the "recv" socket error.
    int receive(void *buffer, int count);
    // Sends in one call; returns the count taken, 0 when closed, -1 when the
    // send buffer was full (nothing queued). Any other failure closes the
    // connection (disconnect event) and raises the "send" socket error.
    int send(const void *data, int count);

private:
    friend class ServerSocket;
    // Takes ownership of the accepted socket.
    ServerConnection(ServerSocket &server, SocketHandle socket);

    ServerSocket &m_server;
    StreamSocket *m_stream;
};

// A listening TCP socket on every local IPv4 address that accepts peers as
// long as the process has room for them (roomForPeer(): on Linux, descriptors
// to spare beyond descriptorReserve()) and
// reports each peer's life through events. Activation and deactivation are
// synchronous; deactivation and destruction close every connection without
// any event.
//
// The callbacks must not throw. Operations raise their errors to the caller;
// an error that no operation of the caller's met (a connection's notification
// carried an error code, or an accepted peer's socket could not be set up and
// was dropped before any event) goes to onError. The server's and the connection's
// state is settled before any callback runs.
class ServerSocket : public QObject {
public:
    using ClientEvent = std::function<void(ServerConnection &)>;

    explicit ServerSocket(QObject *parent = nullptr);
    ~ServerSocket() override;

    std::function<void()> onListen;
    std::function<void(SocketHandle socket)> onGetSocket;
    ClientEvent onClientConnect;
    ClientEvent onAccept;
    ClientEvent onClientWrite;
    ClientEvent onClientRead;
    ClientEvent onClientDisconnect;
    std::function<void(const Error &error)> onError;

    int port() const { return m_port; }
    // Raises "Can't change value while socket is active" for a change while active.
    void setPort(int port);
    bool active() const { return m_active; }

    // Listens on the port's low 16 bits with a queue of 5; raises on failure
    // ("Can't create new socket", or the socket error of the call that
    // failed: "ioctlsocket" or "setsockopt" as the socket is made ready,
    // "bind", the set-up of its notifications, or "listen"). The listen event
    // runs once listen() was called, also when it failed, before that error.
    void open();
    void close();

    // The port actually bound (the system's choice for port 0); 0 when inactive.
    int localPort() const;
    int connectionCount() const { return int(m_connections.size()); }

private:
    friend class ServerConnection;
    void acceptOne();
    void pauseAccepting();
    void resumeAccepting();
    void release(ServerConnection *connection);
    void disconnectClient(ServerConnection *connection);
    bool holds(ServerConnection *connection) const { return m_connections.contains(connection); }
    void report(const Error &error) const;

    int m_port = 0;
    bool m_active = false;
    SocketHandle m_socket = kNoSocket;
    SocketEvents *m_listening = nullptr; // the listening socket's events
    bool m_accepting = false;
    QTimer *m_backoff;
    QList<ServerConnection *> m_connections;
};
