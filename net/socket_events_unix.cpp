// SPDX-License-Identifier: MIT
// What Linux tells of a socket: QSocketNotifier on the descriptor, which is
// reported readable or writable for as long as it is, so nothing needs to be
// kept while unwatched. The connect's outcome is asked of the descriptor
// itself.
#include "net/socket_events.h"

#include "net/socket_faults.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>

struct SocketEvents::Private {
    int descriptor;
    QSocketNotifier *read;
    QSocketNotifier *write;
    SocketCallFailure failure{};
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
    // A notifier takes any descriptor; one it cannot watch is invalid.
    const int injected = injectedSocketFailure("QSocketNotifier");
    if (injected || !d->read->isValid() || !d->write->isValid()) {
        d->failure = {injected ? injected : EBADF, "QSocketNotifier"};
        stop();
        return;
    }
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

SocketCallFailure SocketEvents::setupFailure() const
{
    return d->failure;
}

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
