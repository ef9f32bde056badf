// SPDX-License-Identifier: MIT
// The server role: every event of every peer in the log, and every chunk a
// peer sends answered, after a pause, with the canned reply.
#include "ui/main_window.h"

#include "core/precise_pause.h"
#include "frame/canned_reply.h"
#include "log/view/log_view.h"
#include "net/server_socket.h"
#include "ui/traffic_log.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

void MainWindow::onServerListening()
{
    appendLogLine(*trafficLog, QStringLiteral("OnListen"));
}

void MainWindow::onPeerSocketAccepted(qintptr)
{
    // Not "OnGetSocket", on purpose: operators and peers' scripts match on this text.
    appendLogLine(*trafficLog, QStringLiteral("OnGetThread"));
}

void MainWindow::onPeerConnected(ServerConnection &)
{
    appendLogLine(*trafficLog, QStringLiteral("OnClientConnect"));
}

void MainWindow::onPeerAccepted(ServerConnection &)
{
    appendLogLine(*trafficLog, QStringLiteral("OnAccept"));
}

void MainWindow::onPeerReadyWrite(ServerConnection &)
{
    appendLogLine(*trafficLog, QStringLiteral("OnClientWrite"));
}

void MainWindow::onPeerReadyRead(ServerConnection &connection)
{
    appendLogLine(*trafficLog, QStringLiteral("OnClientRead"));
    std::uint8_t buffer[kReceiveBufferSize];
    const int waiting = std::min(connection.bytesAvailable(), kReceiveBufferSize);
    const int received = connection.receive(buffer, waiting);
    appendHexDumpLine(*trafficLog, {}, buffer, std::size_t(std::max(received, 0)));
    // A blocking pause, so replies leave strictly one after another; never
    // shorter than the delay and, unlike a plain sleep on Windows, not a
    // system tick longer either.
    pauseAtLeast(std::chrono::milliseconds(kServerReplyDelayMs));
    connection.send(kCannedReply.data(), int(kCannedReply.size()));
}

void MainWindow::onPeerDisconnected(ServerConnection &)
{
    // Misspelt on purpose: operators and peers' scripts match on this text.
    appendLogLine(*trafficLog, QStringLiteral("OnClientDisconnet"));
}
