// SPDX-License-Identifier: MIT
#pragma once

// Drives the real main window the way an operator does, and reads what the
// operator would see: the log's lines, the status, the error box.

#include "ui/main_window.h"

#include <QMessageBox>
#include <QStringList>

#include <memory>

class QAbstractButton;
class QLineEdit;
class PeerClient;
class PeerServer;

class WindowDriver {
public:
    WindowDriver();
    ~WindowDriver();

    MainWindow &window() { return *m_window; }
    MainWindow *operator->() { return m_window.get(); }

    // The window's control or component of that objectName(), which is the
    // name of the member that holds it; nullptr when there is none.
    template<class T = QObject> T *find(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }

    // Clicks a button with the mouse (nothing happens when it is disabled).
    void click(QAbstractButton *button);
    // Replaces an edit's text at once, as a paste over a selection would.
    void setText(QLineEdit *edit, const QString &text);

    // The lines of the log as the operator would copy them.
    QStringList logLines() const;
    // The log lines appended since the help text (or since clear()), as seen now.
    QStringList newLines() const;
    // Forgets the lines seen so far: newLines() starts after them.
    void markLog();
    // Empties the log with the real Clear button.
    void clearLog();
    QString status() const;

    // The error boxes on screen, and their texts.
    static QList<QMessageBox *> errorBoxes();
    static QStringList errorTexts();
    // Presses OK on every box on screen, including queued ones that appear
    // meanwhile, bounded in count.
    static void dismissErrors();

    // Types the address and the port and presses Connect.
    void pressConnect(const QString &ip, const QString &port);
    // Connects the client to 127.0.0.1:port with the real controls and waits
    // until it is established; returns false on timeout.
    bool connectTo(quint16 port);
    // The same to a device, then waits until the device has the connection
    // too; newLines() starts after the connection's lines.
    bool connectTo(PeerServer &device);

    // Types the port and chooses Server; returns the port the server listens
    // on (0 when it does not listen).
    quint16 chooseServer(const QString &port = QStringLiteral("0"));
    // Waits until every peer is connected and the server has logged, since
    // the last mark, the ready-to-send event of each and no more.
    bool waitAccepted(const QList<PeerClient *> &peers);

    // Types the frame text and presses Send.
    void sendFrame(const QString &frameText);
    // Types the cycle time and chooses Auto.
    void startCycle(const QString &cycleText);
    // Types the frame text and the cycle time and chooses Auto.
    void sendCyclically(const QString &frameText, const QString &cycleText);

private:
    std::unique_ptr<MainWindow> m_window;
    int m_mark = 0;
};
