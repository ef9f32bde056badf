// SPDX-License-Identifier: MIT
#pragma once

// The log's text as a screen reader knows it: what it read once, then
// nothing but the log's accessibility events, each applied where it says.
// A removal must name text that is there; a stand-in of blanks names only
// its length, and is counted.

#include <QString>
#include <QStringList>

class QAccessibleEvent;

struct ReaderText {
    QString text;
    QStringList faults;
    int standIns = 0; // removals told by blanks of their length

    void apply(QAccessibleEvent *event);
    // Where the reader's text first differs from `actual`, or an empty string.
    QString differenceFrom(const QString &actual) const;

private:
    void insert(int at, const QString &inserted);
    void remove(int at, const QString &removed);
};
