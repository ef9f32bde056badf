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
#include <chrono>
#include <cstdint>

namespace {
// How long one read notification may go on taking reads that wait.
constexpr std::chrono::milliseconds kClientReadBudget{4};
} // namespace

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
    // One notification takes every read that is waiting, within a small
    // budget: a flood then costs a notification per many reads, not per read
    // (under Wine each is a round of its server and a hand-over between
    // threads), while the window still gets back to its event loop every few
    // milliseconds. Whatever the budget leaves raises the next notification.
    const auto until = std::chrono::steady_clock::now() + kClientReadBudget;
    do {
        appendLogLine(*trafficLog, QStringLiteral("OnRead"));
        std::uint8_t buffer[kReceiveBufferSize];
        // At most one buffer per read, and never more than is waiting.
        const int waiting = std::min(clientSocket->bytesAvailable(), kReceiveBufferSize);
        // A failed read disconnects and raises "recv", which ends the loop.
        const int received = clientSocket->receive(buffer, waiting);
        appendHexDumpLine(*trafficLog, {kReceivePrefix.data(), std::size_t(kReceivePrefix.size())},
                          buffer, std::size_t(std::max(received, 0)));
        // Nothing left (or the connection gone): the socket tells of a close
        // once this returns, after the last byte's lines.
    } while (clientSocket->bytesAvailable() > 0 && std::chrono::steady_clock::now() < until);
}

void MainWindow::onClientReadyWrite()
{
    appendLogLine(*trafficLog, QStringLiteral("OnWrite"));
}
