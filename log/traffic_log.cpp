#include "log/traffic_log.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void SetupTrafficLog(QPlainTextEdit &log)
{
    log.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log.setTabChangesFocus(true);
    // The log only grows: an undo history of every append would grow with it.
    log.setUndoRedoEnabled(false);
}

void AppendLogLine(QPlainTextEdit &log, const QString &text)
{
    QTextDocument *doc = log.document();
    // An empty last block means the text ends with a line break (or is empty).
    const bool atLineStart = doc->lastBlock().length() <= 1;

    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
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
    log.setTextCursor(cursor);
    log.ensureCursorVisible();
}

QString FormatHexDump(const std::uint8_t *bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString dump(qsizetype(count * 3), Qt::Uninitialized);
    QChar *out = dump.data();
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = QLatin1Char(digits[bytes[i] >> 4]);
        *out++ = QLatin1Char(digits[bytes[i] & 0x0F]);
        *out++ = QLatin1Char(' ');
    }
    return dump;
}
