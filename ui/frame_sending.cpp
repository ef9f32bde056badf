// SPDX-License-Identifier: MIT
// Sending the frame text: once per click of Send, or at every tick of the
// cycle while Auto is chosen.
#include "ui/main_window.h"

#include "core/integer_syntax.h"
#include "frame/frame_parser.h"
#include "log/view/log_view.h"
#include "net/client_socket.h"
#include "ui/cycle_timer.h"
#include "ui/labeled_edit.h"
#include "ui/log_prefixes.h"
#include "ui/traffic_log.h"

#include <QLineEdit>

#include <cstdint>

void MainWindow::sendEditedFrame()
{
    FrameBuffer frame;
    const int count = parseFrameText(frameEdit->text(), frame);
    // Whatever the connection does not take at once is dropped, never queued.
    clientSocket->send(frame.data(), count);
    appendLogLine(*trafficLog, kSendPrefix + frameEdit->text());
}

void MainWindow::onSendClicked()
{
    sendEditedFrame();
}

void MainWindow::onCycleTick()
{
    sendEditedFrame();
}

void MainWindow::onAutoChosen()
{
    const std::int32_t cycle = parseInteger(cycleEdit->text());
    cycleTimer->setInterval(static_cast<std::uint32_t>(cycle));
    cycleTimer->setEnabled(true);
}

void MainWindow::onManualChosen()
{
    cycleTimer->setEnabled(false);
}
