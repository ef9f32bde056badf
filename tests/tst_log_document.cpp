// SPDX-License-Identifier: MIT
// The log's document without a window: positions and UTF-16 offsets, edits
// that keep cursors in place, lines dropped at capacity, and the one
// notification of each change, told in its stages.

#include "log/view/log_cursor.h"
#include "log/view/log_document.h"
#include "support/log_model.h"
#include "support/log_places.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {
QString shown(LogPosition p)
{
    return QString("%1:%2").arg(p.line.index()).arg(p.byteColumn.bytes());
}

// A document; its cursors need no display rows.
struct Fixture {
    explicit Fixture(std::string_view text) { document.setText(text); }
    LogDocument document;
    LogCursor cursor{document};
};

// A listener that writes down what it heard, and may look at the other
// layers while it hears it.
class Hearer final : public LogChangeListener {
public:
    Hearer(QStringList &heard, QString name, std::function<void()> look = {})
        : m_heard(heard)
        , m_name(std::move(name))
        , m_look(std::move(look))
    {
    }
    void aboutToReplace(LogPosition, LogPosition) noexcept override
    {
        m_heard << m_name + " before";
    }
    void documentChanged(const LogChange &) noexcept override
    {
        m_heard << m_name;
        if (m_look)
            m_look();
    }

private:
    QStringList &m_heard;
    QString m_name;
    std::function<void()> m_look;
};

// A listener that keeps every record it heard.
class Recorder final : public LogChangeListener {
public:
    explicit Recorder(QList<LogChange> &heard)
        : m_heard(heard)
    {
    }
    void documentChanged(const LogChange &change) noexcept override { m_heard << change; }

private:
    QList<LogChange> &m_heard;
};

enum Operation { Edit, Append, CommitAppend, Clear, LowerCapacity, EditAtCapacity };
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
        const Utf16Offset behind = document.utf16OffsetOf(typing.position());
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
        QCOMPARE(f.document.utf16OffsetOf(position).units(), offset);
        QCOMPARE(shown(f.document.clamped(position)), shown(back));
        QCOMPARE(shown(f.document.positionAtUtf16Offset(Utf16Offset(offset))), shown(back));
    }

    // Every change is told stage by stage, whatever the order in which the
    // layers registered: the places first, so that a layout that reads a
    // cursor while it hears the change reads it moved; the world outside
    // last. The text about to be replaced is offered first, in that order.
    void changeIsToldStageByStage()
    {
        Fixture f("abc\ndef\nghi");
        QStringList heard;
        LogPosition cursorSeenByLayouts = at(-1, -1);
        Hearer outside(heard, "outside");
        Hearer accessibility(heard, "accessibility");
        Hearer viewRows(heard, "view rows");
        Hearer layouts(heard, "layouts", [&] { cursorSeenByLayouts = f.cursor.position(); });
        Hearer firstPlace(heard, "place 1");
        Hearer secondPlace(heard, "place 2");
        const LogChangeRegistration registrations[] = {
            {f.document, LogChangeStage::Outside, outside},
            {f.document, LogChangeStage::Accessibility, accessibility},
            {f.document, LogChangeStage::ViewRows, viewRows},
            {f.document, LogChangeStage::Layouts, layouts},
            {f.document, LogChangeStage::Places, firstPlace},
            {f.document, LogChangeStage::Places, secondPlace},
        };
        f.cursor.setPosition(at(2, 1));
        f.document.replace(at(0, 1), at(1, 1), "X");
        const QStringList order{"place 1",   "place 2",       "layouts",
                                "view rows", "accessibility", "outside"};
        QStringList expected;
        for (const QString &name : order)
            expected << name + " before";
        expected << order;
        QCOMPARE(heard, expected);
        QCOMPARE(shown(cursorSeenByLayouts), shown(at(1, 1)));

        // Appends and drops are told without the offer.
        heard.clear();
        f.document.append("jkl\n");
        QCOMPARE(heard, order);
    }

    // A registration lasts as long as the object that holds it, and either
    // the registration or the document may go first.
    void registrationEndsWithItsHolder()
    {
        QStringList heard;
        Hearer hearer(heard, "heard");
        auto document = std::make_unique<LogDocument>();
        {
            const LogChangeRegistration listening(*document, LogChangeStage::Outside, hearer);
            document->append("a");
        }
        document->append("b");
        QCOMPARE(heard, QStringList{"heard"});

        auto outlives =
            std::make_unique<LogChangeRegistration>(*document, LogChangeStage::Places, hearer);
        document->append("c");
        document.reset();
        outlives.reset();
        QCOMPARE(heard, (QStringList{"heard", "heard"}));
    }

    // Every change's record carries the size of the text before it, and
    // what it says the size is after it is the document's.
    void recordCarriesTheSizeBefore_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("an edit across lines") << int(Edit);
        QTest::newRow("an append of lines") << int(Append);
        QTest::newRow("an append written in place") << int(CommitAppend);
        QTest::newRow("clear") << int(Clear);
        QTest::newRow("a lower capacity") << int(LowerCapacity);
        QTest::newRow("an edit that drops lines at capacity") << int(EditAtCapacity);
    }

    void recordCarriesTheSizeBefore()
    {
        QFETCH(int, operation);
        // At capacity: lines that differ and compress about tenfold, at
        // 256 KiB, where an edit drops some of them (as in editsAtCapacity).
        LogDocument document(operation == EditAtCapacity ? std::size_t(256) << 10
                                                         : LogStore::defaultCapacity());
        for (int i = 0; i < 400000 && document.store().droppedLines() == 0; ++i) {
            document.append(changingAnswerLine(i));
            if (operation != EditAtCapacity && i == 3000)
                break;
        }
        document.append("aЖ😀b\n");
        const auto size = [&] {
            return LogTotals{document.lineCount(), document.store().byteCount(),
                             document.utf16Length()};
        };
        QList<LogChange> heard;
        Recorder recorder(heard);
        const LogChangeRegistration listening(document, LogChangeStage::Outside, recorder);
        const LogTotals before = size();
        const qint64 middle = document.lineCount() / 2;
        switch (operation) {
        case Edit:
            document.replace(at(middle, 3), at(document.lineCount() - 2, 2), "y\nЖ\n");
            break;
        case EditAtCapacity:
            document.replace(at(middle, 0), at(middle, 3), "EDIT");
            break;
        case Append:
            document.append("one\ntwo\nthree");
            break;
        case CommitAppend: {
            char *room = document.beginAppend(8);
            std::copy_n("four\nfi", 8, room);
            document.commitAppend(8);
            break;
        }
        case Clear:
            document.clear();
            break;
        case LowerCapacity:
            document.setCapacity(1);
            break;
        }
        QCOMPARE(heard.size(), 1);
        const LogChange &change = heard.first();
        QVERIFY(change.before == before);
        QVERIFY(change.after() == size());
        QCOMPARE(change.lastLineBefore(), LineIndex(before.lines - 1));
        if (operation == EditAtCapacity || operation == LowerCapacity)
            QVERIFY(change.dropped.lines > 0);
    }
};

QTEST_MAIN(tst_log_document)
#include "tst_log_document.moc"
