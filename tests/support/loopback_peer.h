// SPDX-License-Identifier: MIT
#pragma once

// Test peers on 127.0.0.1 built on Qt Network, independent of the program's
// own socket layer. They run on the test's event loop, so QTRY_* waits drive
// both them and the window.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A device the client connects to: accepts peers on a system-chosen port and
// records what each sent, with the time each chunk arrived.
class PeerServer : public QObject {
public:
    PeerServer();
    quint16 port() const { return m_server.serverPort(); }

    int connectionCount() const { return int(m_sockets.size()); }
    QTcpSocket *connection(int i = 0) const { return m_sockets.value(i); }
    // Everything received on connection i so far.
    QByteArray received(int i = 0) const { return m_received.value(i); }
    // Milliseconds since the peer was created at which each chunk arrived.
    QList<qint64> arrivalTimes(int i = 0) const { return m_times.value(i); }

    void send(const QByteArray &bytes, int i = 0);
    // Closes connection i in order (FIN) or with a reset (SO_LINGER 0: RST).
    void closeConnection(int i = 0);
    void resetConnection(int i = 0);
    // Stops reading connection i, so the client's send buffer fills.
    void stopReading(int i = 0);

    QElapsedTimer clock;

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QByteArray> m_received;
    QList<QList<qint64>> m_times;
    QList<bool> m_reading;
};

// A peer of the server role: connects to 127.0.0.1:port and records what
// comes back, with arrival times.
class PeerClient : public QObject {
public:
    explicit PeerClient(quint16 port);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // True once the server closed the connection.
    bool sawClose() const { return m_closed; }
    void send(const QByteArray &bytes);
    void close();
    void reset();
    QByteArray received() const { return m_received; }
    QList<qint64> arrivalTimes() const { return m_times; }
    QTcpSocket &socket() { return m_socket; }

    QElapsedTimer clock;

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    QList<qint64> m_times;
    bool m_closed = false;
};
