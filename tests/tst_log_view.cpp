// SPDX-License-Identifier: MIT
// The traffic log's pane as the operator sees it: its scroll bar over
// wrapped rows, the wheel, resizing, and painting once a frame, on a LogView
// of its own as the window holds it.

#include "log/view/log_view.h"
#include "support/log_pane.h"
#include "support/log_rows.h"
#include "support/paint_counter.h"
#include "support/scroll_bar_parts.h"
#include "ui/traffic_log.h"

#include <QApplication>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>

class tst_log_view : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A line of a received chunk wraps to dozens of rows; the scroll bar
    // reaches each of them, by its arrows, by pages and by the thumb, and no
    // step jumps more than a page.
    void scrollBarReachesEveryDisplayRow_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("action");
        for (const int bytes : {1000, 300}) {
            for (const char *action : {"arrow", "page", "thumb"})
                QTest::addRow("%d-byte chunk, %s", bytes, action) << bytes << QString(action);
        }
    }

    void scrollBarReachesEveryDisplayRow()
    {
        QFETCH(int, bytes);
        QFETCH(QString, action);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText(numberedLines(12) + "OnRead\n" + receiveLine(bytes) + "\n" +
                          numberedLines(3));
        log->setCaret({});
        QScrollBar *bar = log->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const QList<int> starts = rowStarts(log);
        const int longLineRows = int(displayRows(log, 13).size());
        QVERIFY2(longLineRows > (bytes == 1000 ? 40 : 12),
                 qPrintable(QString::number(longLineRows)));

        QList<bool> seen(starts.size(), false);
        auto look = [&]() {
            const QList<int> shown = rowsInView(log, starts);
            for (int row : shown)
                seen[row] = true;
            return shown;
        };
        QList<int> shown = look();
        QCOMPARE(shown.first(), 0);
        const int page = int(shown.size());

        QPoint mouse;
        if (action == "thumb") {
            mouse = scrollBarPart(bar, QStyle::SC_ScrollBarSlider).center();
            QTest::mousePress(bar, Qt::LeftButton, {}, mouse);
        }
        const QRect groove = scrollBarPart(bar, QStyle::SC_ScrollBarGroove);
        for (int step = 0; step < 5000 && bar->value() < bar->maximum(); ++step) {
            const int topBefore = shown.first();
            if (action == "arrow") {
                bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            } else if (action == "page") {
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            } else {
                if (mouse.y() > groove.bottom() + 10)
                    break;
                mouse.ry() += 1;
                QTest::mouseMove(bar, mouse);
            }
            shown = look();
            QVERIFY2(shown.first() - topBefore <= page,
                     qPrintable(QString("step %1 moved from row %2 to row %3, a page is %4 rows")
                                    .arg(step)
                                    .arg(topBefore)
                                    .arg(shown.first())
                                    .arg(page)));
        }
        if (action == "thumb")
            QTest::mouseRelease(bar, Qt::LeftButton, {}, mouse);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(shown.last(), starts.size() - 1); // the end of the text is in view
        QStringList missed;
        for (int row = 0; row < seen.size(); ++row) {
            if (!seen[row])
                missed << QString::number(row);
        }
        QVERIFY2(missed.isEmpty(), qPrintable("never shown: rows " + missed.join(", ") + " of " +
                                              QString::number(seen.size())));
    }

    // Scrolled to the end by the bar, the view keeps the end in view while
    // the pane is made narrower and wider again; elsewhere it keeps its top
    // line.
    void resizeKeepsTheEndOrTheTopLine()
    {
        Pane pane;
        LogView *log = &pane.log;
        log->setPlainText(numberedLines(200) + receiveLine(100));
        QScrollBar *bar = log->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 100);
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        const LogPosition end = log->endPosition();
        QTRY_VERIFY(!log->characterRect(end).isEmpty());
        for (const int width : {120, 301, 201}) {
            log->resize(width, log->height());
            QTRY_VERIFY2(!log->characterRect(end).isEmpty(), qPrintable(QString::number(width)));
        }
        log->ensureVisible(at(50, 0));
        QTRY_COMPARE(log->topRow().line, LineIndex(50));
        log->resize(150, log->height());
        QTRY_COMPARE(log->topRow().line, LineIndex(50));
    }

    void wheelScrollsByRows()
    {
        Pane pane;
        LogView *log = &pane.log;
        log->setPlainText(QString("word ").repeated(2000));
        // One line, its end at the bottom: the bar counts its rows.
        const QStringList rows = displayRows(log, 0);
        QTRY_COMPARE(log->verticalScrollBar()->maximum() + log->rowsPerPage(), rows.size());
        const QPoint at = log->viewport()->rect().center();
        const int firstRowEnd = rows.first().size();
        QWheelEvent down(at, log->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(log->viewport(), &down);
        // The top row is now further into the same line.
        QTRY_VERIFY(log->characterRect(LogPosition{}).isEmpty());
        const LogPosition top = log->positionAt(QPointF(5, 5));
        QCOMPARE(top.line, LineIndex(0));
        QVERIFY(top.byteColumn >= ByteColumn(firstRowEnd));
    }

    void longLineRowsCoverItWhole()
    {
        // Longer than a layout segment: rows still give back every character.
        Pane pane;
        LogView *log = &pane.log;
        QString line;
        for (int i = 0; line.size() < 3 * LineLayouts::kSegmentBytes + 100; ++i)
            line += QString("-Send-       %1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
        line += QString::fromUtf8("Ж").repeated(3000); // two bytes each: seams inside UTF-8
        appendLogLine(*log, line);
        const qint64 index = log->lineCount() - 2;
        QCOMPARE(log->lineText(LineIndex(index)), line);
        const QStringList rows = displayRows(log, index);
        QVERIFY(rows.size() > 10);
        QCOMPARE(rows.join(QString()), line);
    }

    void appendsRepaintOncePerFrame()
    {
        // A blinking caret would paint on its own, whenever a blink fell
        // inside the count.
        QStyleHints *hints = QGuiApplication::styleHints();
        const int flashTime = hints->cursorFlashTime();
        hints->setCursorFlashTime(0);
        const auto restoreFlash = qScopeGuard([&] { hints->setCursorFlashTime(flashTime); });
        Pane pane;
        QVERIFY(QTest::qWaitForWindowExposed(&pane.log));
        LogView *log = &pane.log;
        PaintCounter counter(log->viewport());
        // A compositor may still expose or activate the window late on a
        // busy machine: count from a quiet 100 ms on.
        for (int round = 0; round < 20; ++round) {
            counter.paints = 0;
            QTest::qWait(100);
            if (counter.paints == 0)
                break;
        }
        QCOMPARE(counter.paints, 0);
        for (int i = 0; i < 2000; ++i)
            appendLogLine(*log, QString("-Receive-  %1").arg(i));
        QCOMPARE(counter.paints, 0); // nothing is painted while the lines arrive
        QTRY_VERIFY(counter.paints > 0);
        QTest::qWait(100);
        QCOMPARE(counter.paints, 1);
        // Settled by then: the newest line is on screen.
        QVERIFY(!log->characterRect(at(log->lineCount() - 2, 0)).isEmpty());
    }
};

QTEST_MAIN(tst_log_view)
#include "tst_log_view.moc"
