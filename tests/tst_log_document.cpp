// SPDX-License-Identifier: MIT
// The log's document without a window: positions and UTF-16 offsets, edits
// that keep cursors in place, lines dropped at capacity; and the count of
// display rows the scroll bar reads.

#include "log/view/log_cursor.h"
#include "log/view/log_document.h"
#include "log/view/row_index.h"
#include "support/log_model.h"

#include <QTest>

#include <algorithm>

#include <string>

namespace {
LogPosition at(qint64 line, qint64 column)
{
    return LogPosition{line, column};
}

QString shown(LogPosition p)
{
    return QString("%1:%2").arg(p.line).arg(p.byteColumn);
}

// A document; its cursors need no display rows.
struct Fixture {
    explicit Fixture(std::string_view text) { document.setText(text); }
    LogDocument document;
};
} // namespace

class tst_log_document : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where an edit leaves a cursor, as the document's notification of it
    // carries it along, and where the new text ends. The text is
    // "abc\ndef\nghi"; the edit replaces [from, to).
    void editsMoveCursors_data()
    {
        QTest::addColumn<LogPosition>("from");
        QTest::addColumn<LogPosition>("to");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<LogPosition>("cursor");
        QTest::addColumn<LogPosition>("after");
        QTest::addColumn<QString>("text");
        QTest::newRow("before an insertion: stays")
            << at(1, 1) << at(1, 1) << "XY" << at(0, 2) << at(0, 2) << "abc\ndXYef\nghi";
        QTest::newRow("at an insertion: stays in front")
            << at(1, 1) << at(1, 1) << "XY" << at(1, 1) << at(1, 1) << "abc\ndXYef\nghi";
        QTest::newRow("behind on the line: moves along")
            << at(1, 1) << at(1, 1) << "XY" << at(1, 2) << at(1, 4) << "abc\ndXYef\nghi";
        QTest::newRow("a later line, a break inserted: one line down")
            << at(0, 1) << at(0, 1) << "X\nY" << at(2, 1) << at(3, 1) << "aX\nYbc\ndef\nghi";
        QTest::newRow("inside the removed text: behind the inserted")
            << at(0, 1) << at(1, 2) << "Z" << at(1, 0) << at(0, 2) << "aZf\nghi";
        QTest::newRow("behind a removal across lines: joins the line")
            << at(0, 1) << at(1, 2) << "" << at(1, 3) << at(0, 2) << "af\nghi";
        QTest::newRow("a line after a removal of a break: one line up")
            << at(0, 3) << at(1, 0) << "" << at(2, 2) << at(1, 2) << "abcdef\nghi";
    }

    void editsMoveCursors()
    {
        QFETCH(LogPosition, from);
        QFETCH(LogPosition, to);
        QFETCH(QString, inserted);
        QFETCH(LogPosition, cursor);
        QFETCH(LogPosition, after);
        QFETCH(QString, text);
        Fixture f("abc\ndef\nghi");
        LogCursor other(f.document);
        other.setSelection(cursor, cursor);
        const QByteArray utf8 = inserted.toUtf8();
        const LogChange change =
            f.document.replace(from, to, std::string_view(utf8.data(), utf8.size()));
        QCOMPARE(f.document.toPlainText(), text);
        QCOMPARE(shown(other.position()), shown(after));
        QCOMPARE(shown(other.anchor()), shown(after));
        QCOMPARE(shown(change.moved(cursor)), shown(after));
        QCOMPARE(f.document.text(from, change.insertedEnd(), 100), inserted);
    }

    // Lines the capacity rule drops are taken out of every cursor: those in
    // them go to the start, the others move up.
    void droppedLinesMoveCursors()
    {
        Fixture f("");
        std::string line(99, 'x');
        line += '\n';
        for (int i = 0; i < 2000; ++i)
            f.document.append(line);
        LogCursor early(f.document);
        LogCursor late(f.document);
        early.setPosition(at(1, 5));
        late.setSelection(at(1990, 1), at(1995, 2));
        // Only the lines still taking appends stay.
        f.document.setCapacity(1);
        const qint64 dropped = f.document.store().droppedLines();
        QVERIFY(dropped > 1 && dropped < 1990);
        QCOMPARE(f.document.lineCount() + dropped, qint64(2001));
        QCOMPARE(shown(early.position()), shown(at(0, 0)));
        QCOMPARE(shown(late.anchor()), shown(at(1990 - dropped, 1)));
        QCOMPARE(shown(late.position()), shown(at(1995 - dropped, 2)));
    }

    // An edit of a log at its capacity, where the edit makes the capacity
    // rule drop the oldest lines: the text is the edit made where it was
    // asked, then those lines gone, as in a plain list of lines; the typing
    // cursor stands behind the new text, and a cursor further down still on
    // the text it was on. Positions are lines from the middle of the log.
    void editsAtCapacity_data()
    {
        QTest::addColumn<qint64>("fromLine");
        QTest::addColumn<qint64>("fromColumn");
        QTest::addColumn<qint64>("toLine");
        QTest::addColumn<qint64>("toColumn");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<bool>("drops");
        QTest::newRow("typing over a selection in a line")
            << qint64(0) << qint64(0) << qint64(0) << qint64(3) << "EDIT" << true;
        QTest::newRow("typing a line break over a selection")
            << qint64(0) << qint64(3) << qint64(0) << qint64(5) << "\n"
            << true;
        QTest::newRow("pasting lines over a selection of lines")
            << qint64(0) << qint64(5) << qint64(1) << qint64(4) << "one\ntwo\nthree" << true;
        QTest::newRow("deleting a selection")
            << qint64(2) << qint64(1) << qint64(0) << qint64(7) << "" << true;
        QTest::newRow("typing over a selection across chunks")
            << qint64(-1000) << qint64(2) << qint64(1000) << qint64(2) << "EDIT" << false;
        QTest::newRow("pasting a chunk's worth over a selection across chunks")
            << qint64(-1000) << qint64(2) << qint64(1000) << qint64(2)
            << QString("pasted line\n").repeated(8000) << false;
    }

    void editsAtCapacity()
    {
        QFETCH(qint64, fromLine);
        QFETCH(qint64, fromColumn);
        QFETCH(qint64, toLine);
        QFETCH(qint64, toColumn);
        QFETCH(QString, inserted);
        QFETCH(bool, drops);

        // Lines that differ and compress about tenfold: at 256 KiB the log
        // holds a few dozen chunks, and an edited chunk, held plain, weighs
        // more than the rule leaves free, so that it drops some ten of them.
        LogDocument document(std::size_t(256) << 10);
        LogModel model;
        constexpr int kMostLines = 400000;
        for (int i = 0; i < kMostLines && document.store().droppedLines() == 0; ++i) {
            const std::string line = changingAnswerLine(i);
            document.append(line);
            model.append(line);
        }
        QVERIFY(document.store().droppedLines() > 0);
        QVERIFY(logDifference(document.store(), model).empty());

        const qint64 middle = document.lineCount() / 2;
        const LogPosition from = at(middle + fromLine, fromColumn);
        const LogPosition to = at(middle + toLine, toColumn);
        LogCursor typing(document);
        typing.setSelection(from, to);
        LogCursor below(document);
        const LogPosition belowAt = at(document.lineCount() - 5, 3);
        below.setPosition(belowAt);
        const std::string belowLine(document.lineBytes(belowAt.line));

        const QByteArray utf8 = inserted.toUtf8();
        const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
        const LogChange change = document.replace(from, to, bytes);
        typing.setPosition(change.afterDrop(change.insertedEnd()));
        model.replace(from, to, bytes);
        if (drops)
            QVERIFY(change.dropped.lines > 0);

        const std::string difference = logDifference(document.store(), model);
        QVERIFY2(difference.empty(), difference.c_str());
        const qint64 behind = document.utf16OffsetOf(typing.position());
        QCOMPARE(document.text(document.positionAtUtf16Offset(behind - inserted.size()),
                               typing.position(), inserted.size()),
                 inserted);
        QCOMPARE(shown(typing.anchor()), shown(typing.position()));
        QCOMPARE(std::string(document.lineBytes(below.position().line)), belowLine);
        QCOMPARE(below.position().byteColumn, belowAt.byteColumn);
    }

    // UTF-16 offsets of the whole text and positions (a line and a byte
    // column), both ways; a position inside a character is clamped to its
    // start.
    void utf16Offsets_data()
    {
        QTest::addColumn<LogPosition>("position");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<LogPosition>("back");
        // "aЖ😀b\n\nz": a (1 byte), Ж (2 bytes), 😀 (4 bytes, 2 units), b.
        QTest::newRow("start") << at(0, 0) << qint64(0) << at(0, 0);
        QTest::newRow("behind a two-byte character") << at(0, 3) << qint64(2) << at(0, 3);
        QTest::newRow("inside a two-byte character") << at(0, 2) << qint64(1) << at(0, 1);
        QTest::newRow("behind a surrogate pair") << at(0, 7) << qint64(4) << at(0, 7);
        QTest::newRow("inside a four-byte character") << at(0, 5) << qint64(2) << at(0, 3);
        QTest::newRow("end of the first line") << at(0, 8) << qint64(5) << at(0, 8);
        QTest::newRow("the empty line") << at(1, 0) << qint64(6) << at(1, 0);
        QTest::newRow("the last line") << at(2, 1) << qint64(8) << at(2, 1);
        QTest::newRow("past the end: clamped") << at(9, 9) << qint64(8) << at(2, 1);
    }

    void utf16Offsets()
    {
        QFETCH(LogPosition, position);
        QFETCH(qint64, offset);
        QFETCH(LogPosition, back);
        Fixture f("a\xD0\x96\xF0\x9F\x98\x80"
                  "b\n\nz");
        QCOMPARE(f.document.utf16Length(), qint64(8));
        QCOMPARE(f.document.utf16OffsetOf(position), offset);
        QCOMPARE(shown(f.document.clamped(position)), shown(back));
        QCOMPARE(shown(f.document.positionAtUtf16Offset(offset)), shown(back));
    }

    // The scroll bar's rows: one for every line not laid out, the real
    // count for those that are; lines move with edits and drops.
    void rowIndexCountsKnownRows()
    {
        RowIndex rows;
        QCOMPARE(rows.totalRows(10), qint64(10));
        rows.setRows(3, 4);
        rows.setRows(7, 2);
        rows.setRows(5, 1); // a line of one row is nothing to keep
        QCOMPARE(rows.knownLines(), std::size_t(2));
        QCOMPARE(rows.totalRows(10), qint64(14));
        QCOMPARE(rows.rowsBefore(3), qint64(3));
        QCOMPARE(rows.rowsBefore(4), qint64(7));
        QCOMPARE(rows.rowsBefore(8), qint64(12));

        struct Case {
            qint64 row;
            RowIndex::LineRow place;
        };
        // Rows 0-2 are lines 0-2, rows 3-6 line 3, row 7 line 4, ... 10-11 line 7.
        const Case cases[] = {{0, {0, 0}}, {2, {2, 0}},  {3, {3, 0}},  {6, {3, 3}},  {7, {4, 0}},
                              {9, {6, 0}}, {11, {7, 1}}, {12, {8, 0}}, {99, {9, 0}}, {-5, {0, 0}}};
        for (const Case &c : cases) {
            const RowIndex::LineRow place = rows.lineAtRow(c.row, 10);
            QVERIFY2(place == c.place, qPrintable(QString("row %1: line %2 row %3")
                                                      .arg(c.row)
                                                      .arg(place.line)
                                                      .arg(place.rowInLine)));
            QCOMPARE(rows.rowsBefore(place.line) + place.rowInLine,
                     std::clamp<qint64>(c.row, 0, 13));
        }

        // Lines 2-3 became one line: what was known of them is gone, the
        // line behind moves up.
        rows.linesReplaced(2, 3, -1);
        QCOMPARE(rows.rowsOf(2), qint64(1));
        QCOMPARE(rows.rowsOf(6), qint64(2));
        // Two lines went at the start.
        rows.dropFront(2);
        QCOMPARE(rows.rowsOf(4), qint64(2));
        QCOMPARE(rows.totalRows(7), qint64(8));
        rows.forgetFrom(4);
        QCOMPARE(rows.totalRows(7), qint64(7));

        // Kept to a bound, the lines furthest from where the operator looks
        // forgotten first.
        for (qint64 line = 0; line < qint64(RowIndex::kMaxKnownLines) + 100; ++line)
            rows.setRows(line, 2);
        rows.trim(0);
        QVERIFY(rows.knownLines() <= RowIndex::kMaxKnownLines);
        QCOMPARE(rows.rowsOf(0), qint64(2));
        QCOMPARE(rows.rowsOf(qint64(RowIndex::kMaxKnownLines) + 99), qint64(1));
    }
};

QTEST_MAIN(tst_log_document)
#include "tst_log_document.moc"
