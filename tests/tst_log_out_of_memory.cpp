// SPDX-License-Identifier: MIT
// The log when memory runs out at an entry from Qt: an edit or a question of
// an assistive technology, a question of an input method, a layout made for
// a paint. The failure goes to the error report, the text stays as it was,
// and the log carries on. Memory runs out on purpose: this program replaces
// the global operator new (support/failing_allocation.h), and a test arms it
// to fail once.

#include "core/error_guard.h"
#include "log/view/line_layouts.h"
#include "log/view/log_accessibility_events.h"
#include "log/view/log_view.h"
#include "support/failing_allocation.h"
#include "support/log_places.h"
#include "support/reader_text.h"
#include "ui/traffic_log.h"

#include <QAccessible>
#include <QFont>
#include <QScopeGuard>
#include <QTest>

#include <new>

namespace {
// Memory runs out once, for the next allocation of at least `atLeast` bytes,
// while this lives.
class OutOfMemory : public FailingAllocation {
public:
    explicit OutOfMemory(std::size_t atLeast)
        : FailingAllocation(1, Mode::Once, atLeast)
    {
    }
};

// What reaches the error report while this lives.
class Reports {
public:
    Reports()
        : m_previous(setErrorSink([this](const QString &message) { messages << message; }))
    {
    }
    ~Reports() { setErrorSink(std::move(m_previous)); }
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;
    QStringList messages;

private:
    ErrorSink m_previous;
};

// A text of `units` characters in lines of a received chunk's look.
QString textOf(int units)
{
    const QString line = QStringLiteral("-Receive-  00 00 00 00 00 05 FE 03 02 00 00 \n");
    return line.repeated(units / int(line.size()) + 1).left(units);
}

// A log pane of its own, shown.
class Pane {
public:
    Pane()
    {
        log.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        log.resize(301, 217);
        log.show();
    }
    QAccessibleInterface *accessible() { return QAccessible::queryAccessibleInterface(&log); }
    LogView log;
};
} // namespace

class tst_log_out_of_memory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An edit of an assistive technology whose text cannot be had in memory
    // is reported with the message of a paste that fails, and leaves the
    // text, the caret and the selection as they were.
    void editOfAnAssistiveTechnology_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("units");
        QTest::addColumn<qint64>("failingBytes");
        // The text's UTF-8 (three bytes a unit at most) fails to be had.
        QTest::newRow("insert") << "insert" << 300000 << qint64(800000);
        QTest::newRow("replace") << "replace" << 300000 << qint64(800000);
        QTest::newRow("set the whole text") << "set" << 300000 << qint64(800000);
        QTest::newRow("insert, more than a paste takes at once")
            << "insert" << 3000000 << qint64(8000000);
        // The buffer of the first of the pieces in which a large text goes in.
        QTest::newRow("set the whole text to more than a paste takes at once")
            << "set" << 3000000 << qint64(1000000);
    }

    void editOfAnAssistiveTechnology()
    {
        QFETCH(QString, edit);
        QFETCH(int, units);
        QFETCH(qint64, failingBytes);
        Pane pane;
        LogView &log = pane.log;
        log.setPlainText(QStringLiteral("OnConnect\nOnWrite\n-Send-       00 01\n"));
        log.setSelection(at(1, 2), at(1, 5));
        const QString before = log.toPlainText();
        const QString text = textOf(units);
        QAccessibleEditableTextInterface *editable = pane.accessible()->editableTextInterface();
        Reports reports;
        {
            OutOfMemory outOfMemory{std::size_t(failingBytes)};
            if (edit == "insert")
                editable->insertText(3, text);
            else if (edit == "replace")
                editable->replaceText(3, 12, text);
            else
                pane.accessible()->setText(QAccessible::Value, text);
            QVERIFY(outOfMemory.failed());
        }
        QCOMPARE(reports.messages,
                 QStringList(QString("Nothing was inserted: there is not enough memory for %1 "
                                     "characters.")
                                 .arg(QLocale().toString(units))));
        QCOMPARE(log.toPlainText(), before);
        QCOMPARE(log.anchor(), at(1, 2));
        QCOMPARE(log.caret(), at(1, 5));
        // And the log takes the next edit.
        editable->insertText(0, QStringLiteral("ok "));
        QCOMPARE(log.lineText(LineIndex(0)), QString("ok OnConnect"));
        QCOMPARE(reports.messages.size(), 1);
    }

    // An edit while a screen reader listens, with memory running out at one
    // allocation after another: the edit is made whole or not at all, a
    // failure is reported in words, and what the reader is told keeps its
    // text as the log's. Where only the copy of the text that goes fails,
    // the edit is still made, and the reader is told its length by blanks.
    void editWithAReaderListening_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("an assistive technology deletes across chunks") << "delete"
                                                                       << "";
        QTest::newRow("the operator types over a selection across chunks") << "type"
                                                                           << "EDIT";
    }

    void editWithAReaderListening()
    {
        QFETCH(QString, edit);
        QFETCH(QString, inserted);
        // Some chunks: the text that goes is read from those not read yet.
        QString text;
        for (int i = 0; i < 6000; ++i)
            text += QStringLiteral("-Receive-  00 00 00 00 00 05 FE 03 02 %1\n").arg(i);
        constexpr std::int64_t kMostAllocations = 20000;
        bool madeWithoutCopy = false;
        for (std::int64_t failAt = 1;; ++failAt) {
            QVERIFY2(failAt <= kMostAllocations, "the edit never ran through");
            LogView log;
            log.setPlainText(text);
            const LogPosition from = at(50, 5);
            const LogPosition to = at(5900, 5);
            const int a = log.utf16OffsetOf(from).clampedToInt();
            const int b = log.utf16OffsetOf(to).clampedToInt();
            if (edit == "type")
                log.setSelection(from, to);
            QAccessibleEditableTextInterface *editable =
                QAccessible::queryAccessibleInterface(&log)->editableTextInterface();
            ReaderText reader;
            reader.text = text;
            LogAccessibilityEvents::setEventSink(
                [&reader](QAccessibleEvent *e) { reader.apply(e); });
            const auto stop = qScopeGuard([] { LogAccessibilityEvents::setEventSink({}); });
            Reports reports;
            bool failed = false;
            {
                FailingAllocation failing(failAt, FailingAllocation::Mode::Once);
                if (edit == "delete")
                    editable->deleteText(a, b);
                else
                    guarded([&] { log.insertText(inserted); });
                failed = failing.failed();
            }
            const QString now = log.toPlainText();
            if (now == QString(text).replace(a, b - a, inserted)) {
                QVERIFY2(reports.messages.isEmpty(), qPrintable(reports.messages.join("; ")));
                madeWithoutCopy = madeWithoutCopy || reader.standIns > 0;
            } else {
                QVERIFY2(now == text, qPrintable(QString("failing at %1").arg(failAt)));
                QCOMPARE(reports.messages.size(), 1);
                QVERIFY(!reports.messages.first().isEmpty());
            }
            QVERIFY2(reader.faults.isEmpty(), qPrintable(reader.faults.join("; ")));
            const QString difference = reader.differenceFrom(now);
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QString("failing at %1: %2").arg(failAt).arg(difference)));
            if (!failed)
                break;
        }
        QVERIFY(madeWithoutCopy);
    }

    // With no memory left at all, a line cannot be appended: the error
    // report says so, the log keeps what it held, and takes the next line
    // once there is memory again.
    void appendWithoutMemory()
    {
        LogView log;
        appendLogLine(log, QStringLiteral("OnConnect"));
        const QString before = log.toPlainText();
        Reports reports;
        {
            // Longer than the room the log holds ready for appends.
            const QString line = QStringLiteral("-Receive-  00 ").repeated(20000);
            FailingAllocation failing(1, FailingAllocation::Mode::FromThenOn);
            guarded([&] { appendLogLine(log, line); });
            QVERIFY(failing.failed());
        }
        QCOMPARE(reports.messages,
                 QStringList("A line was not added to the traffic log: there is not enough "
                             "memory for it."));
        QCOMPARE(log.toPlainText(), before);
        appendLogLine(log, QStringLiteral("OnWrite"));
        QCOMPARE(log.toPlainText(), before + "OnWrite\n");
    }

    // A question of an input method or an assistive technology that runs
    // out of memory while the line it is about is laid out gets an empty
    // answer, the failure is reported, and the same question gets its
    // answer once there is memory again.
    void questionThatRunsOutOfMemory_data()
    {
        QTest::addColumn<QString>("question");
        QTest::newRow("input method: where the caret is") << "caret rectangle";
        QTest::newRow("assistive technology: the display row at an offset") << "row";
        QTest::newRow("assistive technology: where a character is") << "character rectangle";
        QTest::newRow("assistive technology: the offset at a point") << "offset at a point";
    }

    void questionThatRunsOutOfMemory()
    {
        QFETCH(QString, question);
        Pane pane;
        LogView &log = pane.log;
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        log.setPlainText(QStringLiteral("OnConnect\nOnWrite\n"));
        log.setCaret(at(1, 2));
        QAccessibleTextInterface *text = pane.accessible()->textInterface();
        const QPoint point =
            log.viewport()->mapToGlobal(log.viewport()->rect().topLeft() + QPoint(20, 10));
        auto ask = [&]() -> QString {
            if (question == "caret rectangle") {
                const QVariant rect = log.inputMethodQuery(Qt::ImCursorRectangle);
                return rect.isValid() && !rect.toRectF().isEmpty() ? "a rectangle" : QString();
            }
            if (question == "row") {
                int start = -1;
                int end = -1;
                const QString row = text->textAtOffset(12, QAccessible::LineBoundary, &start, &end);
                return QString("%1 %2-%3").arg(row).arg(start).arg(end);
            }
            if (question == "character rectangle")
                return text->characterRect(12).isEmpty() ? QString() : "a rectangle";
            return QString::number(text->offsetAtPoint(point));
        };
        const QString answer = ask();
        QVERIFY(!answer.isEmpty());

        // Layouts are made afresh for a new width: the question lays out.
        log.resize(log.width() + 40, log.height());
        Reports reports;
        QString failed;
        {
            OutOfMemory outOfMemory{sizeof(LineSegment)};
            failed = ask();
            QVERIFY(outOfMemory.failed());
        }
        const QString empty = question == "row"                 ? QString(" 12-12")
                              : question == "offset at a point" ? QString("-1")
                                                                : QString();
        QCOMPARE(failed, empty);
        QCOMPARE(reports.messages.size(), 1);
        QCOMPARE(ask(), answer);
        QVERIFY(!log.grab().isNull());
        QCOMPARE(reports.messages.size(), 1);
    }

    // A segment of a long line that cannot be laid out for lack of memory
    // leaves the layouts as they were: every question after it is answered
    // from the segments that are there.
    void segmentThatCannotBeLaidOut()
    {
        LogDocument document;
        const QByteArray line = QByteArray("00 01 02 03 ").repeated(1000); // three segments
        document.setText(std::string_view(line.data(), std::size_t(line.size())));
        LineLayouts layouts(document);
        layouts.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        layouts.setWidth(300);
        QCOMPARE(layouts.segmentCount(LineIndex(0)), 3);
        QVERIFY(layouts.segment(LineIndex(0), 0).rows() > 1);
        const std::int64_t rows = layouts.rowsOfLine(LineIndex(0));
        {
            OutOfMemory outOfMemory{sizeof(LineSegment)};
            QVERIFY_THROWS_EXCEPTION(std::bad_alloc, layouts.segment(LineIndex(0), 1));
            QVERIFY(outOfMemory.failed());
        }
        QCOMPARE(layouts.rowsOfLine(LineIndex(0)), rows);
        QVERIFY(layouts.segment(LineIndex(0), 1).rows() > 1);
        // Every row, from the last back to the first.
        RowPosition row = layouts.lastRow();
        int steps = 0;
        while (layouts.previousRow(row) && steps < 1000)
            ++steps;
        QCOMPARE(row, (RowPosition{}));
        QCOMPARE(steps, int(layouts.rowsOfLine(LineIndex(0))) - 1);
    }
};

QTEST_MAIN(tst_log_out_of_memory)
#include "tst_log_out_of_memory.moc"
