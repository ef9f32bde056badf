// SPDX-License-Identifier: MIT
#include "baseline/plain_text_log.h"

#include "frame/hex_dump.h"
#include "log/view/log_view.h"
#include "ui/help_text.h"
#include "ui/main_window.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace baseline {

namespace {
// A full log drops this fraction of its capacity at once: the pane repaints
// whole once per batch rather than once per line.
constexpr int kTrimDivisor = 100;

// Makes room for one more line of `incoming` characters in a log with a
// capacity of `maxBlocks` blocks (its lines and the empty one after the
// final line break): drops the oldest lines while the log is full, one batch
// at least.
void dropOldestLines(QTextDocument *doc, int maxBlocks, qsizetype incoming)
{
    const qsizetype chars = doc->characterCount();
    const bool linesFull = doc->blockCount() >= maxBlocks;
    const bool charsFull = chars + incoming + 1 > kLogCapacityChars;
    if (!linesFull && !charsFull)
        return;

    // Enough lines go that a batch of appends fits again.
    const int keepBlocks = maxBlocks - std::max(1, maxBlocks / kTrimDivisor);
    const qsizetype keepChars = kLogCapacityChars - kLogCapacityChars / kTrimDivisor - incoming;
    int blocks = doc->blockCount();
    qsizetype remaining = chars;
    int drop = 0;
    QTextBlock oldest = doc->firstBlock();
    // The last block always stays: it holds the end of the text.
    while (oldest.isValid() && oldest != doc->lastBlock() &&
           (blocks > keepBlocks || remaining > keepChars)) {
        remaining -= oldest.length();
        --blocks;
        ++drop;
        oldest = oldest.next();
    }
    if (drop == 0)
        return;
    // One selection up to the first line kept, set at once rather than moved
    // line by line.
    QTextCursor cut(doc);
    cut.setPosition(oldest.position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}
} // namespace

void setupTrafficLog(QPlainTextEdit &log)
{
    log.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log.setTabChangesFocus(true);
    // The log only grows: an undo history of every append would grow with it.
    log.setUndoRedoEnabled(false);
    // The lines, and the empty block after the final line break.
    log.setMaximumBlockCount(kLogCapacityLines + 1);
}

void appendLogLine(QPlainTextEdit &log, const QString &text)
{
    QTextDocument *doc = log.document();
    const int maxBlocks = doc->maximumBlockCount();
    if (maxBlocks > 0)
        dropOldestLines(doc, maxBlocks, text.size());

    // An empty last block means the text ends with a line break (or is empty).
    const bool atLineStart = doc->lastBlock().length() <= 1;
    // The operator's caret, when it stands alone at the end, moves on with
    // the insertion by itself and need not be set again.
    const QTextCursor caret = log.textCursor();
    const bool caretFollows = !caret.hasSelection() && caret.atEnd();

    // The common case, a new line below the last: the plain text layout would
    // ask to repaint the whole pane, since the change does not end in the
    // last block. Only the new line changes, so the layout stays quiet during
    // the edit and then reports just that line and the new size, as it does
    // for a line appended by appendPlainText.
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const bool growsOnly = atLineStart && (maxBlocks <= 0 || doc->blockCount() < maxBlocks) &&
                           !layout->signalsBlocked();

    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    {
        const QSignalBlocker quiet(growsOnly ? layout : nullptr);
        cursor.beginEditBlock();
        if (atLineStart) {
            cursor.insertText(text);
            cursor.insertBlock();
        } else {
            // The operator removed the final line break: start a line of our own.
            cursor.insertBlock();
            cursor.insertText(text);
        }
        cursor.endEditBlock();
    }
    if (growsOnly) {
        Q_EMIT layout->documentSizeChanged(layout->documentSize());
        Q_EMIT layout->updateBlock(doc->lastBlock().previous());
        Q_EMIT layout->updateBlock(doc->lastBlock());
    }
    if (!caretFollows)
        log.setTextCursor(cursor);
    log.ensureCursorVisible();
}

QString hexDumpText(const std::uint8_t *bytes, std::size_t count)
{
    std::vector<char> dump(hexDumpSize(count));
    writeHexDump(dump.data(), bytes, count);
    return QString::fromLatin1(dump.data(), qsizetype(dump.size()));
}

void appendHexDumpLine(QPlainTextEdit &log, const QString &prefix, const std::uint8_t *bytes,
                       std::size_t count)
{
    appendLogLine(log, prefix + hexDumpText(bytes, count));
}

int heldLines(const QPlainTextEdit &log)
{
    return log.document()->blockCount() - 1;
}

PlainTextLogWindow::PlainTextLogWindow(const MainWindow &form)
{
    setWindowTitle(QStringLiteral("mbwire bench: the QPlainTextEdit log"));
    setFont(form.font());
    resize(form.size());
    log = new QPlainTextEdit(this);
    setupTrafficLog(*log);
    log->setPlainText(logHelpText());
    log->setFont(form.trafficLog->font());
    log->setGeometry(form.trafficLog->geometry());
    log->setAccessibleName(QStringLiteral("Traffic log"));
}

} // namespace baseline
