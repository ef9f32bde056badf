// SPDX-License-Identifier: MIT
#include "support/loopback_peer.h"

#include "support/raw_sockets.h"

PeerServer::PeerServer()
{
    clock.start();
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            const int index = int(m_sockets.size());
            m_sockets.append(s);
            m_received.append(QByteArray());
            m_times.append(QList<qint64>());
            m_reading.append(true);
            connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
                if (!m_reading[index])
                    return;
                m_received[index] += s->readAll();
                m_times[index].append(clock.elapsed());
            });
        }
    });
}

void PeerServer::send(const QByteArray &bytes, int i)
{
    if (QTcpSocket *s = m_sockets.value(i)) {
        s->write(bytes);
        s->flush();
    }
}

void PeerServer::closeConnection(int i)
{
    if (QTcpSocket *s = m_sockets.value(i)) {
        // A close with bytes unread in the system's buffer goes out as a
        // reset, so the device takes what has come first. The window shares
        // this thread, so nothing more can come before the close.
        for (int reads = 0; reads < 1000 && m_reading.value(i) && s->waitForReadyRead(0); ++reads) {
        }
        s->flush();
        s->disconnectFromHost();
    }
}

void PeerServer::resetConnection(int i)
{
    if (QTcpSocket *s = m_sockets.value(i)) {
        setLingerZero(s->socketDescriptor());
        s->abort();
    }
}

void PeerServer::stopReading(int i)
{
    if (i < m_reading.size()) {
        m_reading[i] = false;
        if (QTcpSocket *s = m_sockets.value(i))
            s->setReadBufferSize(1);
    }
}

PeerClient::PeerClient(quint16 port)
{
    clock.start();
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        m_received += m_socket.readAll();
        m_times.append(clock.elapsed());
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
}

void PeerClient::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void PeerClient::close()
{
    m_socket.flush();
    m_socket.disconnectFromHost();
}

void PeerClient::reset()
{
    setLingerZero(m_socket.socketDescriptor());
    m_socket.abort();
}
