// SPDX-License-Identifier: MIT
#pragma once

// A marker the test puts into what Orca says: a notification, hidden inside
// the window, that Orca speaks wherever the focus is. Orca handles the
// program's accessibility events one after another, so once it has spoken a
// fence it has dealt with everything the program sent before it.

#include <QWidget>

class SpeechFence : public QWidget {
    Q_OBJECT
public:
    explicit SpeechFence(QWidget *window);

    // Shows the notification again under a new name ("fence <n>"), which it
    // returns.
    QString raise();
    QString text() const { return m_text; }

private:
    QString m_text;
    int m_count = 0;
};
