// SPDX-License-Identifier: MIT
// What Windows tells of a socket: WSAEventSelect() records each network event
// once, with its error code, and signals an event object that
// QWinEventNotifier watches; WSAEnumNetworkEvents() takes the records. Reads
// and accepts are recorded again only after the next recv() or accept(), a
// close only once, so what comes while unwatched is kept here.
//
// The records are wake-ups only. An accepted socket shares the listener's
// selection until its own WSAEventSelect(), which clears what was recorded
// for it: a peer that sent and closed while it waited in the listening queue
// may never have its FD_READ or FD_CLOSE recorded. So the first watch of
// reads always looks once, and the layer above asks the socket itself what
// is left (bytes, an orderly end, an error), on the same path as any read.
//
// QSocketNotifier is not used: Qt's dispatcher asks for WSAAsyncSelect()
// messages only once its event loop runs again and drops the error code they
// carry, so a connect refused before that (at once, on the loopback
// interface, under Wine) was never reported, and a reset could only be read
// back from recv().
#include "net/socket_events.h"

#include "net/socket_faults.h"

#include <winsock2.h>

#include <QWinEventNotifier>

struct SocketEvents::Private {
    SOCKET socket;
    WSAEVENT event = WSA_INVALID_EVENT;
    QWinEventNotifier *notifier = nullptr;
    SocketCallFailure failure{};
    bool connecting = false;
    bool reads = false;
    bool writes = false;
    bool stopped = false;
    // Something to read may be waiting (bytes, a peer to accept, the peer's
    // end) that was not yet reported. True at first: see above.
    bool readPending = true;

    void setUp(SocketEvents &owner);
    void takeEvents(SocketEvents &owner);
    void reportRead(SocketEvents &owner);
};

SocketEvents::SocketEvents(SocketHandle socket, QObject *parent)
    : QObject(parent)
    , d(new Private{static_cast<SOCKET>(socket)})
{
    d->setUp(*this);
    if (d->failure)
        stop();
}

SocketEvents::~SocketEvents()
{
    stop();
    delete d->notifier;
    if (d->event != WSA_INVALID_EVENT)
        WSACloseEvent(d->event);
}

void SocketEvents::Private::setUp(SocketEvents &owner)
{
    if (const int injected = injectedSocketFailure("WSACreateEvent")) {
        failure = {injected, "WSACreateEvent"};
        return;
    }
    event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) {
        failure = {WSAGetLastError(), "WSACreateEvent"};
        return;
    }
    // A socket accepted from a listener shares the listener's selection until
    // it has its own.
    const int injected = injectedSocketFailure("WSAEventSelect");
    if (injected || WSAEventSelect(socket, event,
                                   FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE | FD_ACCEPT) != 0) {
        failure = {injected ? injected : WSAGetLastError(), "WSAEventSelect"};
        return;
    }
    notifier = new QWinEventNotifier(event, &owner);
    // Qt enables the notifier as it makes it; its API has nothing else to say
    // whether the thread pool took the wait.
    const int notifierInjected = injectedSocketFailure("QWinEventNotifier");
    if (notifierInjected || !notifier->isEnabled()) {
        const DWORD code = notifierInjected ? DWORD(notifierInjected) : GetLastError();
        failure = {int(code ? code : ERROR_NOT_ENOUGH_MEMORY), "QWinEventNotifier"};
        return;
    }
    connect(notifier, &QWinEventNotifier::activated, &owner, [this, &owner] { takeEvents(owner); });
}

SocketCallFailure SocketEvents::setupFailure() const
{
    return d->failure;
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
    // A close is told by the socket itself once nothing is left to read.
    if (events & (FD_READ | FD_ACCEPT | FD_CLOSE))
        readPending = true;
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
    if (on && d->readPending && !d->stopped)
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
    if (d->notifier)
        d->notifier->setEnabled(false);
    if (d->event != WSA_INVALID_EVENT)
        WSAEventSelect(d->socket, nullptr, 0);
}
