// SPDX-License-Identifier: MIT
// What the traffic log tells a screen reader of its changes: appends once a
// frame, the operator's edits and moves at once, and a text that stays the
// log's through edits, drops at capacity and a lower capacity.

#include "log/view/log_accessibility_events.h"
#include "log/view/log_view.h"
#include "support/log_model.h"
#include "support/log_pane.h"
#include "support/reader_text.h"
#include "ui/traffic_log.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

class tst_log_accessibility_events : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accessibilityEventsAreCoalesced()
    {
        struct Seen {
            QAccessible::Event type;
            int position;
            QString text;
        };
        QList<Seen> seen;
        LogAccessibilityEvents::setEventSink([&seen](QAccessibleEvent *event) {
            Seen s{event->type(), -1, QString()};
            if (event->type() == QAccessible::TextInserted) {
                auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
                s.position = inserted->changePosition();
                s.text = inserted->textInserted();
            } else if (event->type() == QAccessible::TextCaretMoved) {
                s.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
            }
            seen << s;
        });
        const auto stop = qScopeGuard([] { LogAccessibilityEvents::setEventSink({}); });
        auto count = [&seen](QAccessible::Event type) {
            return std::count_if(seen.begin(), seen.end(),
                                 [type](const Seen &s) { return s.type == type; });
        };

        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        QTest::qWait(50);
        seen.clear();

        // A flood: no event while the lines arrive, then one for all of them,
        // and no caret event: the caret the appends carried to the end is no
        // answer to a key of the operator's.
        for (int i = 0; i < 1000; ++i)
            appendLogLine(*log, QString("line %1").arg(i));
        const QString expected = numberedLines(1000);
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(count(QAccessible::TextInserted), 1);
        QTest::qWait(50);
        QCOMPARE(count(QAccessible::TextInserted), 1);
        const auto inserted = std::find_if(seen.begin(), seen.end(), [](const Seen &s) {
            return s.type == QAccessible::TextInserted;
        });
        QCOMPARE(inserted->position, 0);
        QCOMPARE(inserted->text, expected);
        QCOMPARE(count(QAccessible::TextCaretMoved), 0);
        QCOMPARE(textOf(log)->cursorPosition(), int(expected.size()));

        // The operator's typing and moves are reported as they happen, before
        // the key's release: a screen reader reads the caret's place as the
        // answer to the key just pressed.
        seen.clear();
        QTest::keyClick(log, Qt::Key_A);
        QCOMPARE(count(QAccessible::TextInserted), 1);
        QCOMPARE(seen.first().text, QString("a"));
        QCOMPARE(seen.first().position, int(expected.size()));
        QCOMPARE(count(QAccessible::TextCaretMoved), 1);
        QCOMPARE(seen.last().position, int(expected.size()) + 1);
        seen.clear();
        QTest::keyClick(log, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(count(QAccessible::TextSelectionChanged), 1);
        QCOMPARE(count(QAccessible::TextCaretMoved), 1);
        seen.clear();
        QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(count(QAccessible::TextCaretMoved), 1);
        QCOMPARE(seen.last().position, 0);
        // ... and not again with the next frame.
        QTest::qWait(3 * LogView::kFrameMs);
        QCOMPARE(count(QAccessible::TextCaretMoved), 1);
    }

    // What a screen reader is told of the log keeps its text as the log's:
    // read once, then followed through the accessibility events alone, while
    // lines arrive at capacity and drop the oldest, the operator edits, and
    // the capacity goes down. Every event's offset holds in the text as the
    // reader has it then.
    //
    // One event tells at most LogAccessibilityEvents::kMaxUnits: every change
    // here is smaller.
    void accessibilityEventsFollowTheText_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("capacityKiB");
        QTest::newRow("lines arrive at capacity") << "lines" << 256;
        QTest::newRow("typing over a selection at capacity") << "type" << 256;
        QTest::newRow("deleting lines across chunks at capacity") << "delete across chunks" << 256;
        QTest::newRow("a lower capacity") << "lower capacity" << 256;
        QTest::newRow("typing at the end while lines wait to be told")
            << "lines, type at the end" << 256;
        // An assistive technology's edits move no caret, which would tell
        // the lines waiting first.
        QTest::newRow("inserting in the middle while lines wait to be told")
            << "lines, insert in the middle" << 256;
        QTest::newRow("deleting into lines not told yet") << "lines, delete into them" << 256;
        QTest::newRow("cleared while lines wait to be told") << "lines, clear, lines" << 64;
    }

    void accessibilityEventsFollowTheText()
    {
        QFETCH(QString, steps);
        QFETCH(int, capacityKiB);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->clear();
        log->setCapacity(std::size_t(capacityKiB) << 10);
        LogModel model;
        fillToCapacity(*log, model);
        QTest::qWait(3 * LogView::kFrameMs);
        ReaderText reader;
        reader.text = log->toPlainText();
        LogAccessibilityEvents::setEventSink([&reader](QAccessibleEvent *e) { reader.apply(e); });
        const auto stop = qScopeGuard([] { LogAccessibilityEvents::setEventSink({}); });

        const qint64 middle = log->lineCount() / 2;
        QAccessibleEditableTextInterface *editable =
            QAccessible::queryAccessibleInterface(log)->editableTextInterface();
        int appended = 0;
        for (const QString &step : steps.split(QLatin1String(", "))) {
            if (step == "lines") {
                // Not ASCII: units and bytes differ.
                for (int i = 0; i < 300; ++i)
                    appendLogLine(*log, QString::fromUtf8("-Send-       µ %1 Ж").arg(++appended));
            } else if (step == "type") {
                log->setSelection(at(middle, 2), at(middle + 1, 5));
                QTest::keyClicks(log, "EDIT");
            } else if (step == "delete across chunks") {
                log->setSelection(at(middle - 1000, 3), at(middle + 1000, 1));
                QTest::keyClick(log, Qt::Key_Delete);
            } else if (step == "lower capacity") {
                log->setCapacity(std::size_t(capacityKiB - 48) << 10);
            } else if (step == "type at the end") {
                QTest::keyClicks(log, "EDIT");
            } else if (step == "insert in the middle") {
                editable->insertText(log->utf16OffsetOf(at(middle, 4)).clampedToInt(),
                                     "EDIT\nEDIT");
            } else if (step == "delete into them") {
                editable->deleteText(
                    log->utf16OffsetOf(at(log->lineCount() - 500, 6)).clampedToInt(),
                    log->utf16OffsetOf(at(log->lineCount() - 200, 4)).clampedToInt());
            } else if (step == "clear") {
                log->clear();
            }
        }
        QTest::qWait(3 * LogView::kFrameMs);
        QVERIFY2(reader.faults.isEmpty(), qPrintable(reader.faults.join(QLatin1String("; "))));
        const QString difference = reader.differenceFrom(log->toPlainText());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_MAIN(tst_log_accessibility_events)
#include "tst_log_accessibility_events.moc"
