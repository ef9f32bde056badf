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
// The longest one read notification goes on taking reads that wait.
constexpr std::chrono::microseconds kClientReadBudget{2000};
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
    // One notification takes the reads that wait for as long as it took to
    // come after the last one left bytes behind, within the budget. Where a
    // notification is dear (under Wine a round of its server and a hand-over
    // between threads) a flood then costs one per many reads; where it is
    // cheap (Linux) each stays as short as a single read, and the window's
    // event loop runs as often as before. Whatever is left raises the next.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto budget = kClientReadBudget;
    if (m_clientReadsLeftAt != Clock::time_point{})
        budget = std::min(budget, std::chrono::duration_cast<std::chrono::microseconds>(
                                      start - m_clientReadsLeftAt));
    int waiting = clientSocket->bytesAvailable();
    do {
        appendLogLine(*trafficLog, QStringLiteral("OnRead"));
        std::uint8_t buffer[kReceiveBufferSize];
        // At most one buffer per read, and never more than is waiting. A
        // failed read disconnects and raises "recv", which ends the loop.
        const int received = clientSocket->receive(buffer, std::min(waiting, kReceiveBufferSize));
        appendHexDumpLine(*trafficLog, {kReceivePrefix.data(), std::size_t(kReceivePrefix.size())},
                          buffer, std::size_t(std::max(received, 0)));
        // Nothing left (or the connection gone): the socket tells of a close
        // once this returns, after the last byte's lines.
        waiting = clientSocket->bytesAvailable();
    } while (waiting > 0 && Clock::now() - start < budget);
    m_clientReadsLeftAt = waiting > 0 ? Clock::now() : Clock::time_point{};
}

void MainWindow::onClientReadyWrite()
{
    appendLogLine(*trafficLog, QStringLiteral("OnWrite"));
}
