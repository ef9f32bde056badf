// SPDX-License-Identifier: MIT
#include "baseline/plain_text_client.h"

#include "baseline/plain_text_log.h"
#include "ui/log_prefixes.h"
#include "ui/main_window.h"

#include <algorithm>

namespace baseline {

PlainTextClient::PlainTextClient(QPlainTextEdit &log)
    : m_log(log)
{
    m_socket.onConnecting = [this] { append(QStringLiteral("OnConnecting")); };
    m_socket.onConnect = [this] {
        append(QStringLiteral("OnConnect"));
        m_connected = true;
    };
    m_socket.onDisconnect = [this] {
        append(QStringLiteral("OnDisconnect"));
        m_connected = false;
    };
    m_socket.onWrite = [this] { append(QStringLiteral("OnWrite")); };
    m_socket.onRead = [this] {
        append(QStringLiteral("OnRead"));
        std::uint8_t buffer[MainWindow::kReceiveBufferSize];
        const int waiting = std::min(m_socket.bytesAvailable(), MainWindow::kReceiveBufferSize);
        const int received = m_socket.receive(buffer, waiting);
        appendHexDumpLine(m_log, kReceivePrefix, buffer, std::size_t(std::max(received, 0)));
    };
}

void PlainTextClient::connectTo(quint16 port)
{
    m_socket.setAddress(QStringLiteral("127.0.0.1"));
    m_socket.setPort(port);
    m_socket.setActive(true);
}

void PlainTextClient::disconnect()
{
    m_socket.setActive(false);
}

void PlainTextClient::append(const QString &text)
{
    appendLogLine(m_log, text);
}

} // namespace baseline
