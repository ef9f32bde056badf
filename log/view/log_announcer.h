// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/log_change_listener.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class LogView;

// Tells a screen reader about the lines the program appends to the log, the
// way a polite live region of a web page does: the newest lines are spoken
// wherever the operator's focus is, after what is being said, and never more
// often than the screen reader can speak them; what sums up a flood is said
// again once the log has stayed quiet (announcement_policy.h).
//
// Screen readers on Linux speak a notification that is shown, wherever the
// focus is; text inserted into a control they speak only in the focused one,
// and only when a key typed it. So the announcer is a hidden status bar inside
// the log, holding one notification with one label: the label takes the
// newest lines and the notification is shown again for each announcement.
// Orca speaks the label (and flashes it on a braille display); inside a
// status bar without the role's name ("notification"). Each announcement is
// also handed to the platform's own way of being heard
// (platform_announcement.h): on Windows a UI Automation notification.
//
// It works only while a screen reader listens: otherwise an appended line
// costs a test of one flag. While lines wait for their announcement, it
// follows the log's changes as the log's other layers do, last of them
// (LogChangeStage::Outside), so that edits and the lines the capacity rule
// drops meanwhile do not make it read another line than the one appended.
class LogAnnouncer : public QWidget, private LogChangeListener {
    Q_OBJECT
public:
    explicit LogAnnouncer(LogView *log);

    // What the screen reader was last told; empty before the first time.
    QString text() const { return m_text; }
    // Whether lines appended wait for their announcement (or the summary of
    // a flood for the log to stay quiet, to be said again).
    bool isWaiting() const { return m_timer.isActive(); }
    // The notification that carries it.
    QWidget *notification() const { return m_notification; }

private:
    void lineAppended(qint64 line);
    void documentChanged(const LogChange &change) noexcept override;
    void announce();

    LogView *m_log;
    QWidget *m_notification;
    QLabel *m_label;
    QString m_text;
    QTimer m_timer;
    // Held while lines wait: the log's changes, followed.
    std::optional<LogChangeRegistration> m_following;
    QElapsedTimer m_clock;
    qint64 m_lastMs = -1;
    std::optional<LineIndex> m_newestLine;
    qint64 m_waitingLines = 0;
    bool m_repeatDue = false;
};

// The notification inside the announcer, named after what it announces.
class LogAnnouncement : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
