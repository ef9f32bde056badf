// SPDX-License-Identifier: MIT
#pragma once

#include "net/socket_system.h"

#include <QObject>

#include <functional>
#include <memory>

// What the system tells of one socket, delivered on the UI thread: the end
// of a connect, something to read (bytes, a peer waiting to be accepted, or
// the peer's end of the connection) and room to send. Each is reported only
// while it is watched; all start unwatched.
//
// The two systems tell it differently, so each has its source:
// socket_events_unix.cpp watches the descriptor with QSocketNotifier, which
// Linux reports readable or writable for as long as it is;
// socket_events_win.cpp uses WSAEventSelect() and QWinEventNotifier, since
// Windows records each event once and with its own error code (a connect
// refused, a connection reset), which WSAAsyncSelect() messages, and so
// QSocketNotifier, would drop. What is recorded while unwatched is kept
// until it is watched. A report of something to read is a wake-up, not a
// verdict: it may find nothing, and the peer's end is asked of the socket
// itself (StreamSocket), never taken from a record.
//
// Setting up the watch can fail (a Windows event object, its selection, a
// notifier): then nothing is ever reported, and setupFailure() names the
// call, for the owner to close the socket and say so.
class SocketEvents : public QObject {
public:
    SocketEvents(SocketHandle socket, QObject *parent = nullptr);
    ~SocketEvents() override;

    // The call of the set-up that failed; none when the socket is watched.
    SocketCallFailure setupFailure() const;

    std::function<void(int error)> onConnectEnded; // 0: connected
    std::function<void()> onReadable;
    std::function<void()> onWritable;

    void watchConnect(bool on);
    void watchRead(bool on);
    void watchWrite(bool on);
    // Stops every report for good, before the socket is closed.
    void stop();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
