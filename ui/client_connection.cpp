// SPDX-License-Identifier: MIT
// The client role's connection: Connect and Disconnect, and the five events
// of the client socket in the log and the status.
#include "ui/main_window.h"

#include "core/integer_syntax.h"
#include "log/view/log_view.h"
#include "net/client_socket.h"
#include "ui/log_prefixes.h"
#include "ui/traffic_log.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdint>

void MainWindow::onConnectClicked()
{
    clientSocket->setAddress(ipEdit->text());
    clientSocket->setPort(parseInteger(portEdit->text()));
    clientSocket->setActive(true);
}

void MainWindow::onDisconnectClicked()
{
    clientSocket->setActive(false);
    sendButton->setEnabled(false);
}

void MainWindow::onClientConnecting()
{
    appendLogLine(*trafficLog, QStringLiteral("OnConnecting"));
}

void MainWindow::onClientConnected()
{
    sendButton->setEnabled(true);
    sendModeBox->setEnabled(true);
    appendLogLine(*trafficLog, QStringLiteral("OnConnect"));
    statusEdit->setText(QStringLiteral("Connected"));
}

void MainWindow::onClientDisconnected()
{
    appendLogLine(*trafficLog, QStringLiteral("OnDisconnect"));
    statusEdit->setText(QStringLiteral("Disconnected"));
}

void MainWindow::onClientReadyRead()
{
    appendLogLine(*trafficLog, QStringLiteral("OnRead"));
    std::uint8_t buffer[kReceiveBufferSize];
    // At most one buffer per read; the rest waits for the next notification.
    const int waiting = std::min(clientSocket->bytesAvailable(), kReceiveBufferSize);
    const int received = clientSocket->receive(buffer, waiting);
    appendHexDumpLine(*trafficLog, {kReceivePrefix.data(), std::size_t(kReceivePrefix.size())},
                      buffer, std::size_t(std::max(received, 0)));
}

void MainWindow::onClientReadyWrite()
{
    appendLogLine(*trafficLog, QStringLiteral("OnWrite"));
}
