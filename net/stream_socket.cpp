// SPDX-License-Identifier: MIT
#include "net/stream_socket.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

StreamSocket::StreamSocket(int fd, State state, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
    , m_state(state)
    , m_readNotifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    , m_writeNotifier(new QSocketNotifier(fd, QSocketNotifier::Write, this))
{
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readActivated(); });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeActivated(); });
}

StreamSocket::~StreamSocket()
{
    close();
}

qint64 StreamSocket::bytesAvailable() const
{
    int n = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) < 0)
        return 0;
    return n;
}

qint64 StreamSocket::read(void *buffer, qint64 max, int *error)
{
    *error = 0;
    if (m_fd < 0 || max <= 0)
        return 0;
    ssize_t n;
    do
        n = ::recv(m_fd, buffer, size_t(max), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n >= 0)
        return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    *error = errno;
    return -1;
}

qint64 StreamSocket::write(const void *data, qint64 size, int *error)
{
    *error = 0;
    if (m_fd < 0 || size <= 0)
        return 0;
    // MSG_NOSIGNAL: a peer that has gone must never end the program by SIGPIPE.
    // A signal that interrupts the call has not sent anything: try again.
    ssize_t n;
    do
        n = ::send(m_fd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n >= 0)
        return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        m_writeNotifier->setEnabled(true);
        return -1;
    }
    *error = errno;
    return -1;
}

void StreamSocket::silence()
{
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
}

int StreamSocket::close()
{
    if (m_fd < 0)
        return 0;
    // The notifiers must let go of the descriptor before it can be reused.
    silence();
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) < 0 && errno != EINTR)
        return errno;
    return 0;
}

void StreamSocket::writeActivated()
{
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0)
            error = errno;
        if (error != 0)
            silence();
        else
            m_state = State::Connected; // write stays armed: ready-to-send follows
        if (onConnectResult)
            onConnectResult(error);
        return;
    }

    m_writeNotifier->setEnabled(false);
    if (onWritable)
        onWritable();
    if (m_fd >= 0 && !m_readStarted) {
        m_readStarted = true;
        m_readNotifier->setEnabled(true);
    }
}

void StreamSocket::readActivated()
{
    if (bytesAvailable() > 0) {
        if (onReadable)
            onReadable();
        return;
    }
    // Readable with nothing waiting: the peer closed in order, or with an error.
    char probe;
    const ssize_t n = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        if (onReadable)
            onReadable();
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    const int error = n == 0 ? 0 : errno;
    silence();
    if (onClosed)
        onClosed(error);
}
