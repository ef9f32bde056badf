// SPDX-License-Identifier: MIT
#pragma once

// Drives the real main window the way an operator does, and reads what the
// operator would see: the log's lines, the status, the error box.

#include "ui/main_window.h"

#include <QMessageBox>
#include <QStringList>

#include <memory>

class QAbstractButton;

class WindowDriver {
public:
    WindowDriver();
    ~WindowDriver();

    MainWindow &window() { return *m_window; }
    MainWindow *operator->() { return m_window.get(); }

    // Clicks a button with the mouse (nothing happens when it is disabled).
    void click(QAbstractButton *button);
    // Types into an edit, replacing its text.
    void setText(class QLineEdit *edit, const QString &text);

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

    // Connects the client to 127.0.0.1:port with the real buttons and waits
    // until it is established; returns false on timeout.
    bool connectTo(quint16 port);

private:
    std::unique_ptr<MainWindow> m_window;
    int m_mark = 0;
};
