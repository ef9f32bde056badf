// SPDX-License-Identifier: MIT
#include "support/log_rows.h"

#include "log/view/log_view.h"

#include <QAccessible>

QStringList displayRows(LogView *log, qint64 line)
{
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(log)->textInterface();
    const qint64 lineStart = log->utf16OffsetOf({LineIndex(line), ByteColumn(0)}).units();
    const qint64 lineEnd = log->utf16OffsetOf(log->document().lineEnd(LineIndex(line))).units();
    QStringList rows;
    int start = 0;
    int end = 0;
    rows << text->textAtOffset(int(lineStart), QAccessible::LineBoundary, &start, &end);
    // Bounded: a line of the log wraps into far fewer rows than this.
    while (end < lineEnd && rows.size() < 100000)
        rows << text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
    return rows;
}
