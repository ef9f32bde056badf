// SPDX-License-Identifier: MIT
// The traffic log's pane at its capacity: the oldest lines go as new ones
// arrive, and the operator's edits there land where they were made.

#include "log/view/log_view.h"
#include "support/log_model.h"
#include "support/log_pane.h"
#include "ui/traffic_log.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

class tst_log_view_capacity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capacityDropsTheOldestLines()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setCapacity(16 * 1024);
        const int total = 60000;
        for (int i = 0; i < total; ++i)
            appendLogLine(*log, QString("-Receive-  %1 00 00 00 00 00 05 FE 03 02 00 00 ").arg(i));
        QVERIFY(log->store().droppedLines() > 0);
        QCOMPARE(log->lineCount() + log->store().droppedLines(), total + 1);
        QCOMPARE(log->lineText(log->lastLine() - 1),
                 QString("-Receive-  %1 00 00 00 00 00 05 FE 03 02 00 00 ").arg(total - 1));
        QCOMPARE(log->caret(), log->endPosition());
        QTRY_VERIFY(!log->caretRect().isEmpty());

        // The first line kept, and every line after it in order.
        const qint64 firstKept = log->store().droppedLines();
        QCOMPARE(log->lineText(LineIndex(0)),
                 QString("-Receive-  %1 00 00 00 00 00 05 FE 03 02 00 00 ").arg(firstKept));
        QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(log->caret(), at(0, 0));
        QTRY_COMPARE(log->verticalScrollBar()->value(), 0);
        QTest::keyClicks(log, "typed ");
        QVERIFY(log->lineText(LineIndex(0)).startsWith("typed -Receive-"));
        appendLogLine(*log, "after");
        QCOMPARE(log->lineText(log->lastLine() - 1), QString("after"));
        QTRY_VERIFY(!log->caretRect().isEmpty());
    }

    // The operator edits a log at its capacity, and the edit makes the
    // capacity rule drop the oldest lines: the new text stands where the
    // selection stood, the caret right behind it, and the text is the edit
    // made where it was asked, then those lines gone, as in a plain list of
    // lines. Places are lines from the middle of the log.
    void editsAtCapacity_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<LogPosition>("anchor");
        QTest::addColumn<LogPosition>("caret");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("drops");
        QTest::newRow("typing over a selection in a line")
            << "type" << at(0, 0) << at(0, 3) << "EDIT" << true;
        QTest::newRow("pasting lines over a selection of lines")
            << "paste" << at(0, 5) << at(1, 4) << "one\ntwo\nthree" << true;
        QTest::newRow("deleting a selection made upwards")
            << "delete" << at(2, 1) << at(0, 7) << "" << true;
        QTest::newRow("typing over a selection across chunks")
            << "type" << at(-1000, 2) << at(1000, 2) << "EDIT" << false;
        QTest::newRow("pasting a chunk's worth over a selection across chunks")
            << "paste" << at(-1000, 2) << at(1000, 2) << QString("pasted line\n").repeated(8000)
            << false;
        QTest::newRow("deleting a selection across chunks")
            << "delete" << at(-1000, 2) << at(1000, 2) << "" << false;
    }

    void editsAtCapacity()
    {
        QFETCH(QString, edit);
        QFETCH(LogPosition, anchor);
        QFETCH(LogPosition, caret);
        QFETCH(QString, text);
        QFETCH(bool, drops);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->clear();
        // At 256 KiB the log holds a few dozen chunks; an edited chunk, held
        // plain, weighs more than the rule leaves free.
        log->setCapacity(std::size_t(256) << 10);
        LogModel model;
        fillToCapacity(*log, model);
        QVERIFY(log->store().droppedLines() > 0);
        QVERIFY(logDifference(log->store(), model).empty());

        const qint64 middle = log->lineCount() / 2;
        const LogPosition from{anchor.line + middle, anchor.byteColumn};
        const LogPosition to{caret.line + middle, caret.byteColumn};
        if (edit == "paste") {
            QGuiApplication::clipboard()->setText(text);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), text);
        }
        const qint64 droppedBefore = log->store().droppedLines();
        log->setSelection(from, to);
        if (edit == "type")
            QTest::keyClicks(log, text);
        else if (edit == "paste")
            QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClick(log, Qt::Key_Delete);
        const qint64 dropped = log->store().droppedLines() - droppedBefore;
        if (drops)
            QVERIFY(dropped > 0);

        const QByteArray utf8 = text.toUtf8();
        const LogPosition behind =
            model.replace(from, to, std::string_view(utf8.constData(), std::size_t(utf8.size())));
        const std::string difference = logDifference(log->store(), model);
        QVERIFY2(difference.empty(), difference.c_str());
        QCOMPARE(log->caret(), (LogPosition{behind.line - dropped, behind.byteColumn}));
        QVERIFY(!log->hasSelection());
        const Utf16Offset caretAt = log->utf16OffsetOf(log->caret());
        QCOMPARE(log->textBetween(log->positionAtUtf16Offset(caretAt - text.size()), log->caret(),
                                  text.size()),
                 text);
        QGuiApplication::clipboard()->clear();
    }
};

QTEST_MAIN(tst_log_view_capacity)
#include "tst_log_view_capacity.moc"
