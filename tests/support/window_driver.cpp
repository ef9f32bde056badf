// SPDX-License-Identifier: MIT
#include "support/window_driver.h"

#include "log/view/log_view.h"
#include "net/server_socket.h"
#include "support/loopback_peer.h"
#include "ui/help_text.h"
#include "ui/labeled_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>

namespace {
// Long enough for a few of the server's 500 ms pauses.
constexpr int kWaitMs = 5000;
} // namespace

WindowDriver::WindowDriver()
    : m_window(std::make_unique<MainWindow>())
{
    m_window->show();
    m_mark = int(logHelpText().count(QLatin1Char('\n')));
}

WindowDriver::~WindowDriver()
{
    m_window.reset();
    dismissErrors();
}

void WindowDriver::click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void WindowDriver::setText(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
}

QStringList WindowDriver::logLines() const
{
    QStringList lines = m_window->trafficLog->toPlainText().split(QLatin1Char('\n'));
    // The text ends with a line break: the part after it is no line.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList WindowDriver::newLines() const
{
    return logLines().mid(m_mark);
}

void WindowDriver::markLog()
{
    m_mark = int(logLines().size());
}

void WindowDriver::clearLog()
{
    click(m_window->clearButton);
    m_mark = 0;
}

QString WindowDriver::status() const
{
    return m_window->statusEdit->text();
}

QList<QMessageBox *> WindowDriver::errorBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

QStringList WindowDriver::errorTexts()
{
    QStringList texts;
    for (QMessageBox *box : errorBoxes())
        texts.append(box->text());
    return texts;
}

void WindowDriver::dismissErrors()
{
    for (int round = 0; round < 50; ++round) {
        const QList<QMessageBox *> boxes = errorBoxes();
        if (boxes.isEmpty()) {
            // A queued report may open next time the loop runs.
            QCoreApplication::processEvents();
            if (errorBoxes().isEmpty())
                return;
            continue;
        }
        for (QMessageBox *box : boxes)
            box->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
    }
}

void WindowDriver::pressConnect(const QString &ip, const QString &port)
{
    setText(m_window->ipEdit, ip);
    setText(m_window->portEdit, port);
    click(m_window->connectButton);
}

bool WindowDriver::connectTo(quint16 port)
{
    pressConnect(QStringLiteral("127.0.0.1"), QString::number(port));
    return QTest::qWaitFor(
        [this] {
            return status() == QLatin1String("Connected") &&
                   logLines().contains(QLatin1String("OnWrite"));
        },
        kWaitMs);
}

bool WindowDriver::connectTo(PeerServer &device)
{
    const int before = device.connectionCount();
    if (!connectTo(device.port()) ||
        !QTest::qWaitFor([&] { return device.connectionCount() == before + 1; }, kWaitMs))
        return false;
    markLog();
    return true;
}

quint16 WindowDriver::chooseServer(const QString &port)
{
    setText(m_window->portEdit, port);
    click(m_window->serverModeButton);
    return quint16(m_window->serverSocket->localPort());
}

bool WindowDriver::waitAccepted(const QList<PeerClient *> &peers)
{
    return QTest::qWaitFor(
        [&] {
            return newLines().count(QStringLiteral("OnClientWrite")) == peers.size() &&
                   std::all_of(peers.begin(), peers.end(),
                               [](PeerClient *peer) { return peer->isConnected(); });
        },
        kWaitMs);
}

void WindowDriver::sendFrame(const QString &frameText)
{
    setText(m_window->frameEdit, frameText);
    click(m_window->sendButton);
}

void WindowDriver::startCycle(const QString &cycleText)
{
    setText(m_window->cycleEdit, cycleText);
    click(m_window->autoButton);
}

void WindowDriver::sendCyclically(const QString &frameText, const QString &cycleText)
{
    setText(m_window->frameEdit, frameText);
    startCycle(cycleText);
}
