// SPDX-License-Identifier: MIT
#pragma once

#include "net/socket_system.h"

#include <QObject>
#include <QString>

#include <functional>

class Error;
class StreamSocket;

// The client end of the link: one outgoing TCP connection to a numeric IPv4
// address, reported through five events. Active is true from the connect event
// until the disconnect event; while an attempt is pending it is false.
//
// Events caused by an operation are raised inside it (connecting and, on the
// error paths, disconnect); the others arrive from the event loop. The
// callbacks must not throw. An operation that fails raises its error to the
// caller; an error that no operation of the caller's met (a notification
// carried an error code) goes to onError. Either way the socket's state is
// settled before anyone hears of it.
class ClientSocket : public QObject {
public:
    using Event = std::function<void()>;

    explicit ClientSocket(QObject *parent = nullptr);
    ~ClientSocket() override;

    Event onConnecting;
    Event onConnect;
    Event onDisconnect;
    Event onRead;
    Event onWrite;
    std::function<void(const Error &error)> onError;

    const QString &address() const { return m_address; }
    int port() const { return m_port; }
    bool active() const { return m_active; }

    // Both raise "Can't change value while socket is active" when the value
    // differs (the address without regard to case) while active.
    void setAddress(const QString &address);
    void setPort(int port);

    // true starts an attempt unless active; false runs the disconnect
    // procedure if a connection stands, else does nothing.
    void setActive(bool active);

    // The socket of the attempt or connection under way; kNoSocket when none.
    SocketHandle socketHandle() const;

    // The operations of the connection. While it is not established they
    // read, send and raise nothing.
    int bytesAvailable() const;
    int receive(void *buffer, int count);
    // The count the socket took, or -1 when its send buffer was full.
    int send(const void *data, int count);

private:
    void startAttempt();
    // Returns 0, or the error of closing the socket after the disconnect event.
    int disconnectProcedure(StreamSocket *socket);
    void abandonCurrent();
    bool established() const;
    void report(const Error &error) const;

    QString m_address;
    int m_port = 0;
    bool m_active = false;
    StreamSocket *m_socket = nullptr;
};
