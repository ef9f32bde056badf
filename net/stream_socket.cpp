// SPDX-License-Identifier: MIT
#include "net/stream_socket.h"

#include "net/socket_events.h"

#include <algorithm>
#include <utility>

StreamSocket::StreamSocket(SocketHandle socket, State state, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_state(state)
    , m_events(new SocketEvents(socket, this))
{
    if (setupFailure()) {
        close();
        return;
    }
    m_events->onConnectEnded = [this](int error) { connectEnded(error); };
    m_events->onReadable = [this] { readActivated(); };
    m_events->onWritable = [this] {
        // Room has come free after a refused send.
        m_events->watchWrite(false);
        readyToSend();
    };
    if (state == State::Connecting)
        m_events->watchConnect(true);
    else
        postReadyToSend();
}

StreamSocket::~StreamSocket()
{
    close();
}

SocketCallFailure StreamSocket::setupFailure() const
{
    return m_events->setupFailure();
}

qint64 StreamSocket::bytesAvailable() const
{
    return isOpen() ? bytesWaiting(m_socket) : 0;
}

qint64 StreamSocket::read(void *buffer, qint64 max, int *error)
{
    *error = 0;
    if (!isOpen() || max <= 0)
        return 0;
    int failure = 0;
    const qint64 count = receiveBytes(m_socket, buffer, max, &failure);
    if (count >= 0 || isWouldBlock(failure))
        return std::max<qint64>(count, 0);
    *error = failure;
    return -1;
}

qint64 StreamSocket::write(const void *data, qint64 size, int *error)
{
    *error = 0;
    if (!isOpen() || size <= 0)
        return 0;
    int failure = 0;
    const qint64 count = sendBytes(m_socket, data, size, &failure);
    if (count >= 0)
        return count;
    if (isWouldBlock(failure))
        m_events->watchWrite(true);
    else
        *error = failure;
    return -1;
}

void StreamSocket::silence()
{
    m_events->watchConnect(false);
    m_events->watchRead(false);
    m_events->watchWrite(false);
}

int StreamSocket::close()
{
    if (!isOpen())
        return 0;
    // Nothing may watch the socket any more once its handle can be reused.
    m_events->stop();
    return closeSocket(std::exchange(m_socket, kNoSocket));
}

void StreamSocket::connectEnded(int error)
{
    m_events->watchConnect(false);
    if (error != 0) {
        silence();
        if (onConnectResult)
            onConnectResult(error);
        return;
    }
    m_state = State::Connected;
    if (onConnectResult)
        onConnectResult(0);
    if (isOpen())
        postReadyToSend();
}

void StreamSocket::postReadyToSend()
{
    QMetaObject::invokeMethod(
        this, [this] { readyToSend(); }, Qt::QueuedConnection);
}

void StreamSocket::readyToSend()
{
    if (!isOpen())
        return;
    if (onWritable)
        onWritable();
    if (isOpen() && !m_readStarted) {
        m_readStarted = true;
        m_events->watchRead(true);
    }
}

void StreamSocket::readActivated()
{
    if (bytesAvailable() == 0) {
        reportCloseIfAny();
        return;
    }
    if (onReadable)
        onReadable();
    // A close that came while bytes still waited is told once the handler
    // has taken the last of them.
    if (isOpen() && bytesAvailable() == 0)
        reportCloseIfAny();
}

void StreamSocket::reportCloseIfAny()
{
    // The socket itself says, on every system: a peek reads the orderly end
    // (0), a byte that came meanwhile, or the error that ended it.
    if (!isOpen())
        return;
    int error = 0;
    const qint64 peeked = peekByte(m_socket, &error);
    if (peeked > 0 || (peeked < 0 && isWouldBlock(error)))
        return; // nothing after all: the connection stands
    if (peeked == 0)
        error = 0;
    silence();
    if (onClosed)
        onClosed(error);
}
