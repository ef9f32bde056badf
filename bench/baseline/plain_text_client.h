// SPDX-License-Identifier: MIT
#pragma once

// The baseline's client end: the program's client socket with the handlers
// the window had when its log was a QPlainTextEdit (plain_text_log.h). Each
// event wrote its line; a read wrote "OnRead", then the receive prefix and
// the hex dump of what it took, at most MainWindow::kReceiveBufferSize bytes.

#include "net/client_socket.h"

#include <QPlainTextEdit>

namespace baseline {

class PlainTextClient {
public:
    explicit PlainTextClient(QPlainTextEdit &log);
    // Connects to 127.0.0.1:port.
    void connectTo(quint16 port);
    void disconnect();
    // Between the "OnConnect" and the "OnDisconnect" line.
    bool connected() const { return m_connected; }

private:
    void append(const QString &text);
    QPlainTextEdit &m_log;
    ClientSocket m_socket;
    bool m_connected = false;
};

} // namespace baseline
