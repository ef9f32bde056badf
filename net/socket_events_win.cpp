// SPDX-License-Identifier: MIT
// What Windows tells of a socket: WSAEventSelect() records each network event
// once, with its error code, and signals an event object that
// QWinEventNotifier watches; WSAEnumNetworkEvents() takes the records. Reads
// and accepts are recorded again only after the next recv() or accept(), a
// close only once, so what comes while unwatched is kept here.
//
// QSocketNotifier is not used: Qt's dispatcher asks for WSAAsyncSelect()
// messages only once its event loop runs again and drops the error code they
// carry, so a connect refused before that (at once, on the loopback
// interface, under Wine) was never reported, and a reset could only be read
// back from recv().
#include "net/socket_events.h"

#include <winsock2.h>

#include <QWinEventNotifier>

struct SocketEvents::Private {
    SOCKET socket;
    WSAEVENT event;
    QWinEventNotifier *notifier = nullptr;
    bool connecting = false;
    bool reads = false;
    bool writes = false;
    bool stopped = false;
    // Recorded, not yet reported: bytes, a peer to accept, or the peer's end.
    bool readPending = false;
    bool ended = false;
    int endError = 0;

    void takeEvents(SocketEvents &owner);
    void reportRead(SocketEvents &owner);
};

SocketEvents::SocketEvents(SocketHandle socket, QObject *parent)
    : QObject(parent)
    , d(new Private{static_cast<SOCKET>(socket), WSACreateEvent()})
{
    // A socket accepted from a listener shares the listener's selection until
    // it has its own.
    WSAEventSelect(d->socket, d->event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE | FD_ACCEPT);
    d->notifier = new QWinEventNotifier(d->event, this);
    connect(d->notifier, &QWinEventNotifier::activated, this, [this] { d->takeEvents(*this); });
}

SocketEvents::~SocketEvents()
{
    stop();
    delete d->notifier;
    WSACloseEvent(d->event);
}

void SocketEvents::Private::takeEvents(SocketEvents &owner)
{
    WSANETWORKEVENTS recorded{};
    if (stopped)
        return;
    if (WSAEnumNetworkEvents(socket, event, &recorded) != 0) {
        // Left signalled, the event would be reported again at once.
        WSAResetEvent(event);
        return;
    }
    const long events = recorded.lNetworkEvents;
    if (events & (FD_READ | FD_ACCEPT))
        readPending = true;
    if (events & FD_CLOSE) {
        ended = true;
        endError = recorded.iErrorCode[FD_CLOSE_BIT];
        readPending = true;
    }
    // Each report may stop everything.
    if ((events & FD_CONNECT) && connecting) {
        connecting = false;
        if (owner.onConnectEnded)
            owner.onConnectEnded(recorded.iErrorCode[FD_CONNECT_BIT]);
    }
    if ((events & FD_WRITE) && writes && !stopped && owner.onWritable)
        owner.onWritable();
    reportRead(owner);
}

void SocketEvents::Private::reportRead(SocketEvents &owner)
{
    if (stopped || !reads || !readPending)
        return;
    readPending = false;
    if (owner.onReadable)
        owner.onReadable();
}

void SocketEvents::watchConnect(bool on)
{
    d->connecting = on;
}

void SocketEvents::watchRead(bool on)
{
    d->reads = on;
    // What was recorded meanwhile is reported once the event loop runs.
    if (on && d->readPending)
        QMetaObject::invokeMethod(
            this, [this] { d->reportRead(*this); }, Qt::QueuedConnection);
}

void SocketEvents::watchWrite(bool on)
{
    d->writes = on;
}

void SocketEvents::stop()
{
    if (d->stopped)
        return;
    d->stopped = true;
    d->notifier->setEnabled(false);
    WSAEventSelect(d->socket, nullptr, 0);
}

bool SocketEvents::peerEnded(int *error)
{
    if (!d->ended)
        return false;
    *error = d->endError;
    return true;
}
