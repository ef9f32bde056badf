// SPDX-License-Identifier: MIT
// The log's cursor without a window: steps by character (whole graphemes),
// by word and by display row, and the items of the text (words, sentences)
// at a place; and a cursor with no display rows at all, which steps by line.

#include "log/view/line_layouts.h"
#include "log/view/log_cursor.h"
#include "log/view/log_document.h"
#include "support/log_places.h"

#include <QFont>
#include <QTest>

namespace {
// A text with a place marked by '|'.
struct Marked {
    QString text;
    qint64 at = 0;
};

Marked parse(const QString &marked)
{
    return {QString(marked).remove(QLatin1Char('|')), marked.indexOf(QLatin1Char('|'))};
}

// A document, its display rows at a width, and a cursor that steps by them
// (or, without rows, by lines).
enum class Rows { Display, None };
struct Fixture {
    explicit Fixture(const QString &text, qreal width = 1000, Rows rows = Rows::Display)
        : layouts(document)
        , cursor(document, rows == Rows::Display ? &layouts : nullptr)
    {
        const QByteArray utf8 = text.toUtf8();
        document.setText(std::string_view(utf8.data(), std::size_t(utf8.size())));
        layouts.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        layouts.setWidth(width);
    }
    LogPosition place(qint64 offset) const
    {
        return document.positionAtUtf16Offset(Utf16Offset(offset));
    }
    qint64 offset(LogPosition p) const { return document.utf16OffsetOf(p).units(); }
    LogDocument document;
    LineLayouts layouts;
    LogCursor cursor;
};
} // namespace

class tst_log_cursor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each step with the display rows of a wide pane, where every line is
    // one row, and again without rows: the same places.
    void steps_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("move");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("rows");
        const QString acute = QString::fromUtf8("e\xCC\x81"); // e and a combining accent
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString seam = QString("x").repeated(int(LineLayouts::kSegmentBytes));
        const struct {
            const char *name;
            QString before;
            LogCursor::Move move;
            QString after;
        } steps[] = {
            {"next character: a whole grapheme", "|" + acute + "x", LogCursor::NextCharacter,
             acute + "|x"},
            {"previous character: a whole surrogate pair", "a" + smile + "|b",
             LogCursor::PreviousCharacter, "a|" + smile + "b"},
            {"next character at a line's end: the next line", "ab|\ncd", LogCursor::NextCharacter,
             "ab\n|cd"},
            {"previous character at a line's start: the line before", "ab\n|cd",
             LogCursor::PreviousCharacter, "ab|\ncd"},
            {"next character at the end: stays", "ab|", LogCursor::NextCharacter, "ab|"},
            {"previous character across a segment's seam", seam + "|" + smile,
             LogCursor::PreviousCharacter, seam.chopped(1) + "|x" + smile},
            {"next word", "|alpha beta", LogCursor::NextWord, "alpha |beta"},
            {"previous word", "alpha be|ta", LogCursor::PreviousWord, "alpha |beta"},
            {"next word across a line break", "alpha|\nbeta", LogCursor::NextWord, "alpha\n|beta"},
            {"down keeps its column", "ab|cd\nabcd", LogCursor::Down, "abcd\nab|cd"},
            {"down to a shorter line: its end", "abcd|ef\nab\nabcdef", LogCursor::Down,
             "abcdef\nab|\nabcdef"},
            {"down from the last row: the end", "ab|cdef", LogCursor::Down, "abcdef|"},
            {"up from the first row: the start", "abc|def", LogCursor::Up, "|abcdef"},
            {"start of the row", "ab\ncd|e", LogCursor::StartOfRow, "ab\n|cde"},
            {"end of the row", "ab\nc|de\nf", LogCursor::EndOfRow, "ab\ncde|\nf"},
            {"start", "ab\ncd|", LogCursor::Start, "|ab\ncd"},
            {"end", "a|b\ncd", LogCursor::End, "ab\ncd|"},
        };
        for (const auto &step : steps) {
            for (const bool rows : {true, false})
                QTest::addRow("%s, %s", step.name, rows ? "by display rows" : "without rows")
                    << step.before << int(step.move) << step.after << rows;
        }
    }

    void steps()
    {
        QFETCH(QString, before);
        QFETCH(int, move);
        QFETCH(QString, after);
        QFETCH(bool, rows);
        const Marked from = parse(before);
        const Marked to = parse(after);
        Fixture f(from.text, 1e5, rows ? Rows::Display : Rows::None);
        f.cursor.setPosition(f.place(from.at));
        f.cursor.movePosition(LogCursor::Move(move));
        QCOMPARE(f.offset(f.cursor.position()), to.at);
        QVERIFY(!f.cursor.hasSelection());
    }

    // Up and down aim at the x where a run of them began, across rows that
    // are shorter; Shift keeps the anchor.
    void verticalMovesKeepTheirAim()
    {
        Fixture f("abcdef\nab\nabcdef\n");
        f.cursor.setPosition(at(0, 4));
        f.cursor.movePosition(LogCursor::Down, LogCursor::KeepAnchor);
        QCOMPARE(f.cursor.position(), at(1, 2));
        f.cursor.movePosition(LogCursor::Down, LogCursor::KeepAnchor);
        QCOMPARE(f.cursor.position(), at(2, 4));
        QCOMPARE(f.cursor.anchor(), at(0, 4));
        // Any other move forgets the aim.
        f.cursor.movePosition(LogCursor::PreviousCharacter);
        f.cursor.movePosition(LogCursor::Up, LogCursor::MoveAnchor, 2);
        QCOMPARE(f.cursor.position(), at(0, 3));
    }

    // A line wider than the pane wraps into rows: the row's start and end,
    // and a row down, are places in the same line; the end of a row that
    // wraps at a blank stays before the blank, as in Qt's text edits.
    void rowsOfAWrappedLine()
    {
        Fixture f(QString("word ").repeated(40), 150);
        const LogPosition start = at(0, 0);
        QVERIFY(f.layouts.rowsOfLine(LineIndex(0)) > 3);
        const LogPosition end = f.cursor.rowEnd(start);
        QVERIFY(end.byteColumn > ByteColumn(0));
        QCOMPARE(f.document.lineBytes(LineIndex(0))[std::size_t(end.byteColumn.bytes())], ' ');
        const LogPosition next = f.cursor.nextCharacter(end);
        QCOMPARE(f.cursor.rowStart(next), next);
        f.cursor.setPosition(at(0, 2));
        f.cursor.movePosition(LogCursor::Down);
        QCOMPARE(f.cursor.position().line, LineIndex(0));
        QCOMPARE(f.cursor.rowStart(f.cursor.position()), next);
        QCOMPARE(f.layouts.rowOf(f.cursor.position()).row, 1);
    }

    // The items of the text at a place, as a screen reader asks for them.
    void items_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("item");
        const int word = QTextBoundaryFinder::Word;
        const int sentence = QTextBoundaryFinder::Sentence;
        const QString text = "One two. Three\nfour\n\nsix";
        auto at = [&](int offset) { return QString(text).insert(offset, QLatin1Char('|')); };
        QTest::newRow("a word") << at(5) << word << "two";
        QTest::newRow("a blank") << at(3) << word << " ";
        QTest::newRow("a line break is a word of its own") << at(14) << word << "\n";
        QTest::newRow("a sentence") << at(0) << sentence << "One two. ";
        QTest::newRow("the line's last sentence takes its break") << at(9) << sentence << "Three\n";
        QTest::newRow("at the break: that sentence") << at(14) << sentence << "Three\n";
        QTest::newRow("an empty line") << at(20) << sentence << "\n";
        QTest::newRow("the last line has no break") << at(22) << sentence << "six";
    }

    void items()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, item);
        const Marked m = parse(text);
        Fixture f(m.text);
        const TextRange range =
            f.cursor.itemAt(f.place(m.at), QTextBoundaryFinder::BoundaryType(type));
        QCOMPARE(f.document.text(range.from, range.to, 100), item);
        QVERIFY(f.offset(range.from) <= m.at && m.at <= f.offset(range.to));
    }

    // Without display rows a wrapped line is one row: Down goes to the next
    // line and aims at the same unit of it, End goes to the line's end, and
    // the words of a line are those the display rows would give.
    void withoutRowsALineIsOneRow()
    {
        const QString line = QString("word ").repeated(40);
        Fixture f(line + "\n" + line, 150, Rows::None);
        QVERIFY(f.layouts.rowsOfLine(LineIndex(0)) > 3); // as the layouts would wrap it
        f.cursor.setPosition(at(0, 7));
        f.cursor.movePosition(LogCursor::Down);
        QCOMPARE(f.cursor.position(), at(1, 7));
        f.cursor.movePosition(LogCursor::StartOfRow);
        QCOMPARE(f.cursor.position(), at(1, 0));
        f.cursor.movePosition(LogCursor::EndOfRow, LogCursor::KeepAnchor);
        QCOMPARE(f.cursor.position(), at(1, qint64(line.size())));
        QCOMPARE(f.cursor.anchor(), at(1, 0));
        LogCursor shown(f.document, &f.layouts);
        for (const qint64 column : {0, 3, 4, 5, 99, 200}) {
            QCOMPARE(f.cursor.wordAt(at(0, column)), shown.wordAt(at(0, column)));
            QCOMPARE(f.cursor.nextWord(at(0, column)), shown.nextWord(at(0, column)));
        }
    }

    // A double-click selects the word under the pointer, also on the right
    // half of its last character.
    void wordAtAClick()
    {
        Fixture f("alpha beta");
        QCOMPARE(f.cursor.wordAt(at(0, 2)), (TextRange{at(0, 0), at(0, 5)}));
        QCOMPARE(f.cursor.wordAt(at(0, 5)), (TextRange{at(0, 0), at(0, 5)}));
        QCOMPARE(f.cursor.wordAt(at(0, 10)), (TextRange{at(0, 6), at(0, 10)}));
    }
};

QTEST_MAIN(tst_log_cursor)
#include "tst_log_cursor.moc"
