// SPDX-License-Identifier: MIT
#include "support/log_pane.h"

#include "log/view/log_view.h"
#include "support/log_model.h"
#include "ui/traffic_log.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <string>

char *toString(const LogPosition &p)
{
    return QTest::toString(QString("%1:%2").arg(p.line.index()).arg(p.byteColumn.bytes()));
}

namespace {
// A text with the caret marked by '|' and, when there is a selection, its
// anchor by '['. Offsets are UTF-16 units.
struct Marked {
    QString text;
    qint64 caret = 0;
    qint64 anchor = 0;
};

Marked parseMarked(const QString &marked)
{
    Marked m;
    qint64 anchor = -1;
    for (const QChar c : marked) {
        if (c == QLatin1Char('|'))
            m.caret = m.text.size();
        else if (c == QLatin1Char('['))
            anchor = m.text.size();
        else
            m.text += c;
    }
    m.anchor = anchor < 0 ? m.caret : anchor;
    return m;
}
} // namespace

void setMarked(LogView *log, const QString &marked)
{
    const Marked m = parseMarked(marked);
    log->setPlainText(m.text);
    log->setSelection(log->positionAtUtf16Offset(Utf16Offset(m.anchor)),
                      log->positionAtUtf16Offset(Utf16Offset(m.caret)));
}

QString marked(LogView *log)
{
    QString text = log->toPlainText();
    const qint64 caret = log->utf16OffsetOf(log->caret()).units();
    const qint64 anchor = log->utf16OffsetOf(log->anchor()).units();
    if (anchor != caret && anchor > caret)
        text.insert(anchor, QLatin1Char('['));
    text.insert(caret, QLatin1Char('|'));
    if (anchor != caret && anchor < caret)
        text.insert(anchor, QLatin1Char('['));
    return text;
}

QAccessibleTextInterface *textOf(LogView *log)
{
    return QAccessible::queryAccessibleInterface(log)->textInterface();
}

// The display row (counted in its line) that holds the caret.
int caretRow(LogView *log)
{
    const qint64 caret = log->utf16OffsetOf(log->caret()).units();
    int start = 0;
    int end = 0;
    textOf(log)->textAtOffset(int(caret), QAccessible::LineBoundary, &start, &end);
    int row = 0;
    const qint64 lineStart = log->utf16OffsetOf({log->caret().line, ByteColumn(0)}).units();
    while (start > lineStart && row < 100000) {
        textOf(log)->textBeforeOffset(start, QAccessible::LineBoundary, &start, &end);
        ++row;
    }
    return row;
}

// "line 0" to "line <count - 1>", each ending in a break.
QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString("line %1\n").arg(i);
    return text;
}

QPoint centerOf(LogView *log, LogPosition p)
{
    const QRect r = log->characterRect(p);
    return QPoint(r.left() + 1, r.center().y());
}

// The start of every display row of the text, in order, as a screen reader
// finds them (UTF-16 offsets).
QList<int> rowStarts(LogView *log)
{
    QAccessibleTextInterface *text = textOf(log);
    QList<int> starts;
    int start = 0;
    int end = 0;
    text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    // Bounded: the texts here have a few hundred rows.
    while (starts.size() < 100000 && (starts.isEmpty() || start > starts.last())) {
        starts << start;
        text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
    }
    return starts;
}

// Which of those rows are on screen.
QList<int> rowsInView(LogView *log, const QList<int> &starts)
{
    QList<int> shown;
    for (int i = 0; i < starts.size(); ++i) {
        if (!log->characterRect(log->positionAtUtf16Offset(Utf16Offset(starts[i]))).isEmpty())
            shown << i;
    }
    return shown;
}

// A received chunk as the log shows it.
QString receiveLine(int bytes)
{
    QString line = QStringLiteral("-Receive-  ");
    for (int i = 0; i < bytes; ++i)
        line += QString("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    return line;
}

QMenu *openContextMenu(LogView *log)
{
    const QPoint at = log->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, log->viewport()->mapToGlobal(at));
    QApplication::sendEvent(log->viewport(), &event);
    return log->findChild<QMenu *>();
}

// Appends such lines to the log and to its model until the capacity rule
// has dropped the first of them.
void fillToCapacity(LogView &log, LogModel &model)
{
    constexpr int kMostLines = 400000;
    for (int i = 0; i < kMostLines && log.store().droppedLines() == 0; ++i) {
        const std::string line = changingAnswerLine(i);
        appendLogLine(log, QString::fromStdString(line).chopped(1));
        model.append(line);
    }
}
