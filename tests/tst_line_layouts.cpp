// SPDX-License-Identifier: MIT
// The display rows of the log's lines without a window: a long line laid out
// in segments that cover it whole, the rows the scroll bar counts following
// the document's changes, and a composition laid out where it stands.

#include "log/view/line_layouts.h"
#include "log/view/log_document.h"
#include "support/log_places.h"

#include <QFont>
#include <QTest>

#include <string>

namespace {
// "<number> word word ... word" of `words` words: a line that wraps to
// about words / 10 rows at the width below.
std::string wordsLine(int number, int words)
{
    std::string line = std::to_string(number);
    for (int i = 0; i < words; ++i)
        line += " word";
    return line;
}

// A document of `lines` lines that wrap, laid out at a narrow width.
struct Fixture {
    explicit Fixture(int lines = 10, std::size_t capacity = LogStore::defaultCapacity())
        : document(capacity)
        , layouts(document)
    {
        layouts.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        layouts.setWidth(200);
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += wordsLine(i, 10 + 10 * (i % 3)) + '\n';
        document.append(text);
    }
    // Lays a line out, as painting it would, and gives back its rows.
    qint64 layOut(qint64 line) { return layouts.rowsOfLine(LineIndex(line)); }
    LogDocument document;
    LineLayouts layouts;
};
} // namespace

class tst_line_layouts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A line of several segments, with two-byte characters where seams may
    // fall: the segments cover it without gaps, every column maps to a row
    // and back, and the rows walked one by one are the rows counted.
    void segmentsCoverALongLine()
    {
        Fixture f(0);
        std::string line;
        for (int i = 0; std::int64_t(line.size()) < 3 * LineLayouts::kSegmentBytes; ++i)
            line += (i % 7 == 0 ? "\xD0\x96\xD0\x96" : "ab ") + std::to_string(i);
        f.document.setText(line);
        const int count = f.layouts.segmentCount(LineIndex(0));
        QVERIFY(count >= 3);
        QString joined;
        ByteColumn expectedStart(0);
        for (int i = 0; i < count; ++i) {
            const LineSegment &s = f.layouts.segment(LineIndex(0), i);
            QCOMPARE(s.byteStart, expectedStart);
            QCOMPARE(s.last, i == count - 1);
            joined += s.text;
            expectedStart = s.byteEnd;
        }
        QCOMPARE(expectedStart, ByteColumn(std::int64_t(line.size())));
        QCOMPARE(joined, QString::fromStdString(line));

        std::int64_t walked = 1;
        for (RowPosition row{}; f.layouts.nextRow(row);)
            ++walked;
        QCOMPARE(walked, f.layouts.rowsOfLine(LineIndex(0)));
        QCOMPARE(f.layouts.rowIndex().totalRows(1), walked);

        for (const std::int64_t column :
             {std::int64_t(0), LineLayouts::kSegmentBytes - 1, LineLayouts::kSegmentBytes + 1,
              std::int64_t(line.size())}) {
            const LogPosition place = f.document.clamped(at(0, column));
            const RowPosition row = f.layouts.rowOf(place);
            const TextRange range = f.layouts.rowRange(row);
            QVERIFY2(range.from <= place && place <= range.to, qPrintable(QString::number(column)));
            QCOMPARE(f.layouts.positionInRow(row, f.layouts.xInRow(place)), place);
        }
    }

    // What the scroll bar knows of the lines' rows follows every change: an
    // edit forgets the lines it touched and moves those behind it, an append
    // forgets the last line, and dropped lines take their rows along.
    void knownRowsFollowTheDocument_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("lineMoves"); // how far line 7 moves
        QTest::newRow("a line break typed in line 3") << "break" << qint64(1);
        QTest::newRow("lines 2 to 4 joined") << "join" << qint64(-2);
        QTest::newRow("an append") << "append" << qint64(0);
        QTest::newRow("lines dropped at capacity") << "drop" << qint64(0);
    }

    void knownRowsFollowTheDocument()
    {
        QFETCH(QString, change);
        QFETCH(qint64, lineMoves);
        Fixture f(10);
        for (qint64 line = 0; line < 10; ++line)
            QVERIFY(f.layOut(line) > 1);
        const RowIndex &known = f.layouts.rowIndex();
        const qint64 rowsOf7 = known.rowsOf(LineIndex(7));
        const qint64 rowsOf9 = known.rowsOf(LineIndex(9));
        qint64 dropped = 0;
        if (change == "break") {
            f.document.replace(at(3, 2), at(3, 2), "\n");
            QCOMPARE(known.rowsOf(LineIndex(3)), qint64(1)); // forgotten, not laid out yet
            QCOMPARE(known.rowsOf(LineIndex(4)), qint64(1));
        } else if (change == "join") {
            f.document.replace(at(2, 1), at(4, 1), "");
            QCOMPARE(known.rowsOf(LineIndex(2)), qint64(1));
        } else if (change == "append") {
            f.document.append(wordsLine(10, 40));
            // The last line (line 10, empty until now) is laid out anew.
            QVERIFY(f.layOut(10) > 1);
        } else {
            // Enough lines behind them for the capacity rule to drop whole
            // chunks, and keep the last.
            std::string more;
            for (int i = 0; i < 3000; ++i)
                more += wordsLine(i, 20) + '\n';
            f.document.append(more);
            const qint64 last = f.document.lineCount() - 2;
            const qint64 rowsOfLast = f.layOut(last);
            f.document.setCapacity(1);
            dropped = f.document.store().droppedLines();
            QVERIFY(dropped > 10);
            QCOMPARE(known.rowsOf(LineIndex(last - dropped)), rowsOfLast);
            return;
        }
        QCOMPARE(known.rowsOf(LineIndex(7 + lineMoves - dropped)), rowsOf7);
        QCOMPARE(known.rowsOf(LineIndex(9 + lineMoves - dropped)), rowsOf9);
    }

    // A composition is laid out in the segment where it stands, and moving
    // it lays out again only the lines it left and entered.
    void compositionIsLaidOutWhereItStands()
    {
        Fixture f(5);
        Preedit preedit;
        preedit.text = QStringLiteral("compose");
        preedit.at = at(2, 3);
        f.layouts.setPreedit(&preedit);
        const LineSegment &at2 = f.layouts.segmentAt(preedit.at);
        QCOMPARE(at2.preeditAt, 3);
        QCOMPARE(at2.preeditLength, int(preedit.text.size()));
        const LineSegment *line4 = &f.layouts.segment(LineIndex(4), 0);
        QCOMPARE(line4->preeditAt, -1);

        preedit.at = at(1, 0);
        f.layouts.setPreedit(&preedit);
        QCOMPARE(f.layouts.segment(LineIndex(2), 0).preeditAt, -1);
        QCOMPARE(f.layouts.segment(LineIndex(1), 0).preeditAt, 0);
        QCOMPARE(&f.layouts.segment(LineIndex(4), 0), line4); // kept as it was
    }
};

QTEST_MAIN(tst_line_layouts)
#include "tst_line_layouts.moc"
