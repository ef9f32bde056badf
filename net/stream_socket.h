// SPDX-License-Identifier: MIT
#pragma once

#include "net/socket_system.h"

#include <QObject>

#include <functional>

class SocketEvents;

// One non-blocking TCP socket and the notifications it raises on the UI
// thread: the outcome of a pending connect, ready to send (once when the
// connection stands, then only after a send was refused for lack of space),
// bytes waiting (again while a read leaves bytes behind) and closed by the
// peer, in order or with an error, only once every byte before it was
// reported. The read notifications start only after the first ready-to-send
// one, so a new connection always reports in that order, on every system
// (socket_events.h says how each tells of its sockets).
//
// A socket whose notifications cannot be set up is closed at once and
// raises nothing; setupFailure() then names the call that failed, for the
// owner to report.
//
// The callbacks run straight from the event loop and must not throw: errors
// are reported through them, never raised. Destroying or closing the socket
// raises nothing. Owners release it with deleteLater(), since it may be
// closed from inside one of its own callbacks.
class StreamSocket : public QObject {
public:
    enum class State { Connecting, Connected };

    // Takes ownership of the socket.
    StreamSocket(SocketHandle socket, State state, QObject *parent = nullptr);
    ~StreamSocket() override;

    std::function<void(int error)> onConnectResult; // 0: established
    std::function<void()> onReadable;
    std::function<void()> onWritable;
    std::function<void(int error)> onClosed; // 0: closed in order by the peer

    bool isOpen() const { return m_socket != kNoSocket; }
    // The call that failed as the notifications were set up; none when they are.
    SocketCallFailure setupFailure() const;
    SocketHandle handle() const { return m_socket; }

    // Bytes that can be read at once; 0 when closed.
    qint64 bytesAvailable() const;

    // Reads up to max bytes. Returns the count (0 when nothing could be read
    // without waiting or the socket is closed), or -1 with *error set.
    qint64 read(void *buffer, qint64 max, int *error);

    // Hands the bytes to the system in one call. Returns the count taken, or
    // -1: *error is 0 when the send buffer was full (the ready-to-send
    // notification will come once there is room again), the error otherwise.
    qint64 write(const void *data, qint64 size, int *error);

    // Stops all notifications and closes the socket. Returns 0 or the error
    // of closing it.
    int close();

private:
    void connectEnded(int error);
    void readActivated();
    // Ready to send, from the event loop: a new connection has room in its
    // send buffer, which no system needs to be asked about.
    void postReadyToSend();
    void readyToSend();
    // With nothing waiting: asks the socket whether the peer has closed, in
    // order or with an error, and reports it if so.
    void reportCloseIfAny();
    // Stops all notifications but keeps the socket (a reset connection that
    // the owner still counts as established).
    void silence();

    SocketHandle m_socket;
    State m_state;
    bool m_readStarted = false;
    SocketEvents *m_events;
};
