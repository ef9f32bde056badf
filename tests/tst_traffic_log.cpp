// SPDX-License-Identifier: MIT
#include "log/view/log_view.h"
#include "support/log_places.h"
#include "support/log_rows.h"
#include "support/window_driver.h"
#include "ui/traffic_log.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {
// The log's first 28 lines as the operator reads them.
const QStringList kHelpLines = {
    "The Modbus request will be of the ",
    "form:",
    "Read:",
    "00 00 00 00 00 06 FE 03 00 00 00 01",
    "Corresponding to:",
    "Transaction Identifier: 00 00",
    "Protocol Identifier: 00 00",
    "Message Length: 00 06",
    "Unit Identifier: FE",
    "Function Code: 03",
    "Register Offset: 00 00",
    "Number of Registers: 00 01",
    "//------------------------------------------------------",
    "Write:",
    "00 00 00 00 00 09 FE 10 00 10 00 01 ",
    "02 12 34",
    "Corresponding to:",
    "Transaction Identifier: 00 00",
    "Protocol Identifier: 00 00",
    "Message Length: 00 09",
    "Unit Identifier: FE",
    "Function Code: 10",
    "Register Offset: 00 10",
    "Number of Registers: 00 01",
    "Number of Bytes: 02",
    "Data: 12 34",
    "//-------------------------------------------------------",
    "",
};

// Every line followed by a line break.
QString linesText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

bool caretInView(LogView *log)
{
    const QRect caret = log->caretRect();
    return !caret.isEmpty() && log->viewport()->rect().contains(caret);
}

} // namespace

class tst_traffic_log : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpTextAtStart()
    {
        WindowDriver ui;
        LogView *log = ui->trafficLog;
        // 28 lines, the last of them empty, and the empty one after the final
        // line break; the two rules differ in width by one dash.
        QCOMPARE(log->lineCount(), 29);
        QCOMPARE(log->lineText(LineIndex(12)).size(), 56);
        QCOMPARE(log->lineText(LineIndex(26)).size(), 57);
        QCOMPARE(log->toPlainText(), linesText(kHelpLines));
    }

    void firstLineFollowsHelpAfterOneEmptyLine()
    {
        WindowDriver ui;
        appendLogLine(*ui->trafficLog, "OnConnecting");
        appendLogLine(*ui->trafficLog, "OnConnect");
        QCOMPARE(ui->trafficLog->toPlainText(),
                 linesText(kHelpLines + QStringList{"OnConnecting", "OnConnect"}));
        QCOMPARE(ui.logLines().indexOf("OnConnecting"), 28); // line 29
    }

    void clearEmptiesEverything()
    {
        WindowDriver ui;
        appendLogLine(*ui->trafficLog, "OnListen");
        ui->statusEdit->setText("Listening");
        ui.click(ui->clearButton);
        QCOMPARE(ui->trafficLog->toPlainText(), QString());
        QCOMPARE(ui.status(), QString("Listening"));

        appendLogLine(*ui->trafficLog, "first");
        appendLogLine(*ui->trafficLog, "");
        appendLogLine(*ui->trafficLog, "after empty");
        QCOMPARE(ui->trafficLog->toPlainText(), QString("first\n\nafter empty\n"));
        QCOMPARE(ui.logLines(), (QStringList{"first", "", "after empty"}));
    }

    void appendAfterCaretOrSelectionInTheMiddle()
    {
        WindowDriver ui;
        LogView *log = ui->trafficLog;
        log->setSelection(log->positionAtUtf16Offset(Utf16Offset(40)),
                          log->positionAtUtf16Offset(Utf16Offset(120)));
        log->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(log->verticalScrollBar()->maximum() > 0); // the log is taller than the pane

        appendLogLine(*log, "OnRead");

        QCOMPARE(log->toPlainText(), linesText(kHelpLines + QStringList{"OnRead"}));
        QVERIFY(!log->hasSelection());
        QCOMPARE(log->caret(), log->endPosition());
        QCOMPARE(log->utf16OffsetOf(log->caret()).units(), log->store().utf16Length());
        QTRY_VERIFY(log->verticalScrollBar()->value() > 0);
        QVERIFY(caretInView(log));
        // The newest line is on screen, just above the caret.
        const qint64 newest = log->lineCount() - 2;
        QCOMPARE(log->lineText(LineIndex(newest)), QString("OnRead"));
        const QRect newestRect = log->characterRect(at(newest, 0));
        QVERIFY(!newestRect.isEmpty());
        QVERIFY(log->viewport()->rect().contains(newestRect.center()));
    }

    void appendAfterFinalLineBreakWasDeleted()
    {
        WindowDriver ui;
        LogView *log = ui->trafficLog;
        appendLogLine(*log, "OnWrite");
        log->setCaret(log->endPosition());
        QTest::keyClick(log, Qt::Key_Backspace);
        QCOMPARE(log->toPlainText(), linesText(kHelpLines) + "OnWrite");

        // A line break goes first, so each text still stands on a line of its own.
        appendLogLine(*log, "OnRead");
        appendLogLine(*log, "OnDisconnect");
        QCOMPARE(log->toPlainText(), linesText(kHelpLines) + "OnWrite\nOnRead\nOnDisconnect");
        QCOMPARE(ui.newLines(), (QStringList{"OnWrite", "OnRead", "OnDisconnect"}));

        // Text typed into an empty log, behind no line break at all.
        ui.click(ui->clearButton);
        QTest::keyClicks(log, "typed");
        appendLogLine(*log, "OnConnecting");
        QCOMPARE(log->toPlainText(), QString("typed\nOnConnecting"));
    }

    void longLineWrapsButStaysOneLine()
    {
        WindowDriver ui;
        LogView *log = ui->trafficLog;
        const QString dump = QString("-Receive-  ") + QString("FE ").repeated(300);
        appendLogLine(*log, dump);
        QCOMPARE(ui.newLines(), QStringList{dump});
        QCOMPARE(ui.logLines().size(), 29);
        QCOMPARE(log->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(log->lineText(LineIndex(28)), dump);
        // Several display rows that together give back the line.
        const QStringList rows = displayRows(log, 28);
        QVERIFY2(rows.size() > 2, qPrintable(QString::number(rows.size())));
        QCOMPARE(rows.join(QString()), dump);
    }

    void receivedBytesAreLoggedAsTheirDump()
    {
        WindowDriver ui;
        const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF, 0x80};
        appendHexDumpLine(*ui->trafficLog, "-Receive-  ", bytes, sizeof bytes);
        appendHexDumpLine(*ui->trafficLog, {}, bytes, 0);
        appendHexDumpLine(*ui->trafficLog, {}, bytes, 2);
        QCOMPARE(ui.newLines(), (QStringList{"-Receive-  00 0A FF 80 ", "", "00 0A "}));
        // Behind a line the operator left without its line break, too.
        ui->trafficLog->setCaret(ui->trafficLog->endPosition());
        QTest::keyClick(ui->trafficLog, Qt::Key_Backspace);
        appendHexDumpLine(*ui->trafficLog, "-Receive-  ", bytes, 1);
        QCOMPARE(ui.newLines(),
                 (QStringList{"-Receive-  00 0A FF 80 ", "", "00 0A ", "-Receive-  00 "}));
        QCOMPARE(ui->trafficLog->caret(), ui->trafficLog->endPosition());
    }

    // What the receive path writes for a chunk: the prefix, then each byte as
    // two upper-case hex digits and a blank, read back as the log's line.
    void receivedChunkLine_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        const QString receive = QStringLiteral("-Receive-  ");
        QTest::newRow("0 10 255") << QString() << QByteArray::fromHex("000AFF")
                                  << QString("00 0A FF ");
        QTest::newRow("0 10 255 after the prefix")
            << receive << QByteArray::fromHex("000AFF") << receive + "00 0A FF ";
        QTest::newRow("from 128 up, unsigned, two digits")
            << QString() << QByteArray::fromHex("7F80819AC3FEFF")
            << QString("7F 80 81 9A C3 FE FF ");
        QTest::newRow("no bytes") << QString() << QByteArray() << QString();
        QTest::newRow("no bytes after the prefix") << receive << QByteArray() << receive;
        QTest::newRow("canned reply after the prefix")
            << receive << QByteArray::fromHex("000000000005FE03020000")
            << receive + "00 00 00 00 00 05 FE 03 02 00 00 ";
        QByteArray all;
        QString allDump;
        for (int i = 0; i < 256; ++i) {
            all += char(i);
            allDump += QString::number(i, 16).toUpper().rightJustified(2, QLatin1Char('0')) + ' ';
        }
        QTest::newRow("every byte value") << QString() << all << allDump;
        QTest::newRow("every byte value after the prefix") << receive << all << receive + allDump;
    }
    void receivedChunkLine()
    {
        QFETCH(QString, prefix);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        WindowDriver ui;
        LogView *log = ui->trafficLog;
        const qint64 before = log->lineCount();
        const QByteArray ascii = prefix.toLatin1();
        appendHexDumpLine(*log, std::string_view(ascii.constData(), std::size_t(ascii.size())),
                          reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                          std::size_t(bytes.size()));
        // One line, behind the help text's.
        QCOMPARE(log->lineCount(), before + 1);
        QCOMPARE(log->lineText(LineIndex(before - 1)), line);
    }
};

QTEST_MAIN(tst_traffic_log)
#include "tst_traffic_log.moc"
