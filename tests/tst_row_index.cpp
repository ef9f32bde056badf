// SPDX-License-Identifier: MIT
// The count of display rows the scroll bar reads: every line not laid out
// counts as one row, the known lines as many as they take, and the lines
// move with edits and drops.

#include "log/view/row_index.h"

#include <QTest>

#include <algorithm>

class tst_row_index : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The scroll bar's rows: one for every line not laid out, the real
    // count for those that are; lines move with edits and drops.
    void rowIndexCountsKnownRows()
    {
        RowIndex rows;
        QCOMPARE(rows.totalRows(10), qint64(10));
        rows.setRows(LineIndex(3), 4);
        rows.setRows(LineIndex(7), 2);
        rows.setRows(LineIndex(5), 1); // a line of one row is nothing to keep
        QCOMPARE(rows.knownLines(), std::size_t(2));
        QCOMPARE(rows.totalRows(10), qint64(14));
        QCOMPARE(rows.rowsBefore(LineIndex(3)), qint64(3));
        QCOMPARE(rows.rowsBefore(LineIndex(4)), qint64(7));
        QCOMPARE(rows.rowsBefore(LineIndex(8)), qint64(12));

        struct Case {
            qint64 row;
            RowIndex::LineRow place;
        };
        // Rows 0-2 are lines 0-2, rows 3-6 line 3, row 7 line 4, ... 10-11 line 7.
        const Case cases[] = {{0, {LineIndex(0), 0}},  {2, {LineIndex(2), 0}},
                              {3, {LineIndex(3), 0}},  {6, {LineIndex(3), 3}},
                              {7, {LineIndex(4), 0}},  {9, {LineIndex(6), 0}},
                              {11, {LineIndex(7), 1}}, {12, {LineIndex(8), 0}},
                              {99, {LineIndex(9), 0}}, {-5, {LineIndex(0), 0}}};
        for (const Case &c : cases) {
            const RowIndex::LineRow place = rows.lineAtRow(c.row, 10);
            QVERIFY2(place == c.place, qPrintable(QString("row %1: line %2 row %3")
                                                      .arg(c.row)
                                                      .arg(place.line.index())
                                                      .arg(place.rowInLine)));
            QCOMPARE(rows.rowsBefore(place.line) + place.rowInLine,
                     std::clamp<qint64>(c.row, 0, 13));
        }

        // Lines 2-3 became one line: what was known of them is gone, the
        // line behind moves up.
        rows.linesReplaced(LineIndex(2), LineIndex(3), -1);
        QCOMPARE(rows.rowsOf(LineIndex(2)), qint64(1));
        QCOMPARE(rows.rowsOf(LineIndex(6)), qint64(2));
        // Two lines went at the start.
        rows.dropFront(2);
        QCOMPARE(rows.rowsOf(LineIndex(4)), qint64(2));
        QCOMPARE(rows.totalRows(7), qint64(8));
        rows.forgetFrom(LineIndex(4));
        QCOMPARE(rows.totalRows(7), qint64(7));

        // Kept to a bound, the lines furthest from where the operator looks
        // forgotten first.
        for (qint64 line = 0; line < qint64(RowIndex::kMaxKnownLines) + 100; ++line)
            rows.setRows(LineIndex(line), 2);
        rows.trim(LineIndex(0));
        QVERIFY(rows.knownLines() <= RowIndex::kMaxKnownLines);
        QCOMPARE(rows.rowsOf(LineIndex(0)), qint64(2));
        QCOMPARE(rows.rowsOf(LineIndex(qint64(RowIndex::kMaxKnownLines) + 99)), qint64(1));
    }
};

QTEST_MAIN(tst_row_index)
#include "tst_row_index.moc"
