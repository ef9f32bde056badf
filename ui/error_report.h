// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

// Shows errors that escaped a handler: one application-modal box at a time,
// opened without a nested event loop so timers and sockets carry on behind
// it. Reports that fall due while a box is open wait in a small queue; a
// repeat of a text already shown or waiting is merged into it.
class ErrorReport : public QObject {
public:
    static constexpr int kMaxWaiting = 8;

    // The report the error guard hands escaped errors to, created on first use.
    static ErrorReport &instance();

    // Appends "." unless the text is empty or ends in a character whose code
    // is at most that of ".".
    static QString withClosingPoint(const QString &message);
    // The executable's file name without its folder, cut before the first
    // ".", every character after the first in lower case.
    static QString applicationTitle(const QString &executablePath);

    // A box as every report shows it: the title, the stop icon, one OK button.
    static QMessageBox *makeBox(const QString &message);

    void report(const QString &message);

    QMessageBox *currentBox() const { return m_box; }
    int waiting() const { return int(m_waiting.size()); }

private:
    using QObject::QObject;
    void showNext();

    QPointer<QMessageBox> m_box;
    QStringList m_waiting;
};
