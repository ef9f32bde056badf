// SPDX-License-Identifier: MIT
// What Linux tells of a socket: QSocketNotifier on the descriptor, which is
// reported readable or writable for as long as it is, so nothing needs to be
// kept while unwatched. The connect's outcome and the peer's end are asked of
// the descriptor itself.
#include "net/socket_events.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>

struct SocketEvents::Private {
    int descriptor;
    QSocketNotifier *read;
    QSocketNotifier *write;
    bool connecting = false;
    bool writes = false;
    bool stopped = false;

    void updateWrite() { write->setEnabled(!stopped && (connecting || writes)); }
};

SocketEvents::SocketEvents(SocketHandle socket, QObject *parent)
    : QObject(parent)
    , d(new Private{int(socket), new QSocketNotifier(socket, QSocketNotifier::Read, this),
                    new QSocketNotifier(socket, QSocketNotifier::Write, this)})
{
    d->read->setEnabled(false);
    d->write->setEnabled(false);
    connect(d->read, &QSocketNotifier::activated, this, [this] {
        if (onReadable)
            onReadable();
    });
    connect(d->write, &QSocketNotifier::activated, this, [this] {
        if (!d->connecting) {
            if (onWritable)
                onWritable();
            return;
        }
        // The descriptor is reported writable once the connect has ended.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(d->descriptor, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        d->connecting = false;
        d->updateWrite();
        if (onConnectEnded)
            onConnectEnded(error);
    });
}

SocketEvents::~SocketEvents() = default;

void SocketEvents::watchConnect(bool on)
{
    d->connecting = on;
    d->updateWrite();
}

void SocketEvents::watchRead(bool on)
{
    d->read->setEnabled(on && !d->stopped);
}

void SocketEvents::watchWrite(bool on)
{
    d->writes = on;
    d->updateWrite();
}

void SocketEvents::stop()
{
    // The notifiers must let go of the descriptor before it can be reused.
    d->stopped = true;
    d->read->setEnabled(false);
    d->updateWrite();
}

bool SocketEvents::peerEnded(int *error)
{
    // Readable with nothing waiting: the peer closed in order (a peek reads
    // the end), or with an error; or the connection stands.
    char byte;
    ssize_t count;
    do
        count = ::recv(d->descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (count < 0 && errno == EINTR);
    if (count > 0 || (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
        return false;
    *error = count == 0 ? 0 : errno;
    return true;
}
