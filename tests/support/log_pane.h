// SPDX-License-Identifier: MIT
#pragma once

// The log's pane as the view's tests drive it: a LogView of its own as the
// window holds it, texts with the caret marked, the rows a screen reader
// finds, and a log filled to its capacity.

#include "log/view/log_view.h"
#include "support/log_places.h"
#include "support/window_driver.h"

#include <QFont>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTest>

class LogModel;
class QAccessibleTextInterface;
class QMenu;

// How a position is shown when a comparison fails: line:column.
char *toString(const LogPosition &p);

// Texts with the caret marked by '|' and, when there is a selection, its
// anchor by '['. Offsets are UTF-16 units.
void setMarked(LogView *log, const QString &marked);
QString marked(LogView *log);

QAccessibleTextInterface *textOf(LogView *log);
// The display row (counted in its line) that holds the caret.
int caretRow(LogView *log);

// A log pane of its own, with the window's font and the pane's size there,
// shown, active and focused.
class Pane {
public:
    Pane()
    {
        QFont font(QStringLiteral("MS Sans Serif"), 8);
        font.setStyleHint(QFont::SansSerif);
        log.setFont(font);
        log.resize(201, 217);
        log.show();
        log.activateWindow();
        log.setFocus();
    }
    ~Pane() { WindowDriver::dismissErrors(); }
    LogView *operator->() { return &log; }
    LogView log;
};

// The pane shown and holding the focus.
#define FOCUSED(pane)                                                                              \
    do {                                                                                           \
        QVERIFY(QTest::qWaitForWindowActive(&(pane).log));                                         \
        QTRY_VERIFY((pane).log.hasFocus());                                                        \
    } while (false)

// "line 0" to "line <count - 1>", each ending in a break.
QString numberedLines(int count);
QPoint centerOf(LogView *log, LogPosition p);
// The start of every display row of the text, in order, as a screen reader
// finds them (UTF-16 offsets), and which of those rows are on screen.
QList<int> rowStarts(LogView *log);
QList<int> rowsInView(LogView *log, const QList<int> &starts);
// A received chunk as the log shows it.
QString receiveLine(int bytes);
QMenu *openContextMenu(LogView *log);
// Appends lines whose answer changes to the log and to its model until the
// capacity rule has dropped the first of them.
void fillToCapacity(LogView &log, LogModel &model);
