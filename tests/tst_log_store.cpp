// SPDX-License-Identifier: MIT
// The traffic log's store (log/store/) against a plain list of lines: each
// row runs a few operations on both and compares everything the store can
// say after each one. Most rows use chunks of 64 bytes so that a few lines
// cross chunk boundaries; one uses the real size. Then the one rule by which
// UTF-8, valid or not, splits into characters and UTF-16 units: the store's
// counts, the view's decoder and Qt's QString::fromUtf8 must agree on every
// byte string.

#include "log/store/log_store.h"
#include "log/store/utf8.h"
#include "support/log_model.h"

#include <QtTest>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct LogOp {
    enum Kind { Append, FastAppend, Fill, Insert, Remove, Clear, Capacity } kind = Append;
    std::string text;
    LogPosition from;
    LogPosition to;
    std::int64_t count = 0;
};

LogOp append(std::string text)
{
    return LogOp{LogOp::Append, std::move(text), {}, {}, 0};
}
// Through beginAppend/commitAppend, as the receive path writes.
LogOp fastAppend(std::string text)
{
    return LogOp{LogOp::FastAppend, std::move(text), {}, {}, 0};
}
// `count` lines of 10 to 30 bytes, some with two-, three- and four-byte
// characters, one append each.
LogOp fill(std::int64_t count)
{
    return LogOp{LogOp::Fill, {}, {}, {}, count};
}
LogOp insert(std::int64_t line, std::int64_t column, std::string text)
{
    return LogOp{LogOp::Insert, std::move(text), {line, column}, {}, 0};
}
LogOp remove(std::int64_t line1, std::int64_t column1, std::int64_t line2, std::int64_t column2)
{
    return LogOp{LogOp::Remove, {}, {line1, column1}, {line2, column2}, 0};
}
LogOp clear()
{
    return LogOp{LogOp::Clear, {}, {}, {}, 0};
}
LogOp capacity(std::int64_t bytes)
{
    return LogOp{LogOp::Capacity, {}, {}, {}, bytes};
}

std::string filledLine(std::int64_t i)
{
    static const char *const kExtras[] = {"", " é", " €😀", " -Receive-  00 05 FE"};
    return "line " + std::to_string(i) + kExtras[i % 4];
}

// `count` lines joined by breaks, ending with one.
std::string lines(std::int64_t count, const std::string &prefix = {})
{
    std::string text;
    for (std::int64_t i = 0; i < count; ++i)
        text += prefix + filledLine(i) + '\n';
    return text;
}

// Text that barely compresses: `bytes` of pseudo-random letters, a line
// break every 100.
std::string noise(std::size_t bytes)
{
    std::string text(bytes, ' ');
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < bytes; ++i) {
        state = state * 1664525u + 1013904223u;
        text[i] = i % 100 == 99 ? '\n' : char('!' + (state >> 24) % 90);
    }
    return text;
}

using LogOps = std::vector<LogOp>;

// A store of tiny chunks and its model, edited alike; each edit returns the
// steps so far and the first difference, or an empty string.
struct StoreAndModel {
    LogStore store{LogStore::defaultCapacity(), 4};
    LogModel model;
    std::string steps;
    LogPosition lastEnd;

    std::string append(std::string_view bytes)
    {
        store.append(bytes);
        model.append(bytes);
        return check("append " + std::to_string(bytes.size()));
    }
    std::string insert(LogPosition at, std::string_view bytes)
    {
        lastEnd = store.insert(at, bytes);
        const LogPosition expected = model.insert(at, bytes);
        if (lastEnd != expected)
            return steps + "insert returned another position";
        return check("insert " + std::to_string(bytes.size()) + " at " + std::to_string(at.line) +
                     ":" + std::to_string(at.byteColumn));
    }
    std::string remove(LogPosition from, LogPosition to)
    {
        store.remove(from, to);
        model.remove(from, to);
        return check("remove " + std::to_string(from.line) + ":" + std::to_string(from.byteColumn) +
                     " to " + std::to_string(to.line) + ":" + std::to_string(to.byteColumn));
    }
    std::string check(const std::string &step)
    {
        steps += step + "; ";
        const std::string difference = logDifference(store, model);
        return difference.empty() ? std::string() : steps + difference;
    }
};

} // namespace

Q_DECLARE_METATYPE(LogOps)

class TestLogStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesModel_data();
    void matchesModel();
    void charactersAgree_data();
    void charactersAgree();
    void capacityDefault();
};

void TestLogStore::matchesModel_data()
{
    QTest::addColumn<int>("chunkBytes");
    QTest::addColumn<qint64>("capacityBytes");
    QTest::addColumn<LogOps>("ops");
    QTest::addColumn<bool>("drops");

    const qint64 unbounded = qint64(LogStore::defaultCapacity());
    const std::string longLine(100000, 'x');

    QTest::newRow("append without a break") << 64 << unbounded << LogOps{append("abc")} << false;
    QTest::newRow("append with breaks")
        << 64 << unbounded << LogOps{append("a\nb\n\nc\n")} << false;
    QTest::newRow("a line built from pieces")
        << 64 << unbounded << LogOps{append("ab"), append(""), append("c\nd"), append("e\n")}
        << false;
    QTest::newRow("fast append") << 64 << unbounded
                                 << LogOps{fastAppend("-Receive-  00 01 FF \n"),
                                           fastAppend("OnRead\n"), fastAppend("")}
                                 << false;
    QTest::newRow("appends across chunks") << 64 << unbounded << LogOps{fill(300)} << false;
    QTest::newRow("one append of many chunks")
        << 64 << unbounded << LogOps{append(lines(300)), fastAppend(lines(50))} << false;

    QTest::newRow("insert within a line")
        << 64 << unbounded << LogOps{append("hello world"), insert(0, 5, ", big")} << false;
    QTest::newRow("insert with breaks")
        << 64 << unbounded << LogOps{append("ab\ncd"), insert(0, 1, "1\n2\n3"), insert(3, 0, "\n")}
        << false;
    QTest::newRow("insert at both ends and beyond")
        << 64 << unbounded
        << LogOps{fill(50), insert(0, 0, "start\n"), insert(1000, 0, "end"), insert(2, 999, "!"),
                  insert(-3, 5, "before")}
        << false;
    QTest::newRow("insert that splits a chunk")
        << 64 << unbounded << LogOps{fill(100), insert(20, 3, lines(12, "new "))} << false;
    QTest::newRow("insert of many chunks in the middle")
        << 64 << unbounded << LogOps{fill(100), insert(40, 2, lines(300, "pasted "))} << false;
    QTest::newRow("insert of many chunks at the end")
        << 64 << unbounded << LogOps{append("abc\ndef"), insert(1, 1, lines(300) + "tail")}
        << false;

    QTest::newRow("remove within a line")
        << 64 << unbounded << LogOps{append("hello world"), remove(0, 2, 0, 7)} << false;
    QTest::newRow("remove across lines, either order")
        << 64 << unbounded
        << LogOps{append("ab\ncd\nef\ngh"), remove(0, 1, 1, 1), remove(2, 1, 1, 0)} << false;
    QTest::newRow("remove across chunks")
        << 64 << unbounded << LogOps{fill(200), remove(10, 3, 150, 4)} << false;
    QTest::newRow("remove into the open chunk")
        << 64 << unbounded << LogOps{fill(200), remove(10, 3, 1000, 0)} << false;
    QTest::newRow("remove from the start")
        << 64 << unbounded << LogOps{fill(200), remove(0, 0, 57, 2)} << false;
    {
        LogOps joins{fill(60)};
        for (int line = 50; line >= 0; line -= 7)
            joins.push_back(remove(line, 1000, line + 1, 0)); // each a line break
        QTest::newRow("line breaks removed at and near chunk ends")
            << 64 << unbounded << joins << false;
    }
    {
        LogOps shrink{fill(200)};
        for (int line = 10; line < 190; line += 2)
            shrink.push_back(remove(line, 0, line, 1000));
        QTest::newRow("chunks emptied line by line merge") << 64 << unbounded << shrink << false;
    }
    QTest::newRow("remove everything")
        << 64 << unbounded << LogOps{fill(100), remove(1000, 0, 0, 0), append("again\n")} << false;

    const LogOps longLineEdits{append(longLine),
                               append("\nafter"),
                               insert(0, 20, "k"),
                               insert(0, 50000, "mid\nline"),
                               remove(0, 10, 1, 3),
                               insert(1, 0, longLine),
                               fill(5)};
    QTest::newRow("a line longer than many chunks") << 64 << unbounded << longLineEdits << false;
    QTest::newRow("a long line appended in pieces")
        << 64 << unbounded
        << LogOps{fill(3), append(std::string(30000, 'y')), append(std::string(40000, 'z')),
                  fastAppend(std::string(5000, 'w') + "\n"), fill(5)}
        << false;
    {
        LogOps edits{fill(400)};
        for (int line = 10; line < 400; line += 25)
            edits.push_back(insert(line, 4, "edit"));
        edits.push_back(remove(5, 0, 5, 3));
        QTest::newRow("edits in many chunks, read back after eviction")
            << 64 << unbounded << edits << false;
    }
    QTest::newRow("clear") << 64 << unbounded << LogOps{fill(100), clear(), append("x\ny"), clear()}
                           << false;
    QTest::newRow("many megabytes given back at once")
        << int(LogStore::kChunkBytes) << unbounded
        << LogOps{append(noise(std::size_t(6) << 20)),
                  remove(10, 5, 60000, 3),
                  fill(10),
                  append(noise(std::size_t(6) << 20)),
                  clear(),
                  fill(10)}
        << false;
    QTest::newRow("multi-byte characters")
        << 64 << unbounded
        << LogOps{append("aé€😀\nx😀y\n€"), insert(1, 1, "é\n😀"), remove(0, 1, 1, 2),
                  insert(0, 1, std::string(200, 'e') + "\n😀😀")}
        << false;
    QTest::newRow("real chunk size") << int(LogStore::kChunkBytes) << unbounded
                                     << LogOps{fill(12000), insert(2500, 3, "x\ny"),
                                               remove(100, 0, 9000, 2), insert(50, 0, lines(5000))}
                                     << false;

    QTest::newRow("capacity drops the oldest chunks")
        << 256 << qint64(2048) << LogOps{fill(3000)} << true;
    QTest::newRow("capacity, then edits at the front")
        << 256 << qint64(2048)
        << LogOps{fill(3000), insert(0, 0, "x\n"), remove(0, 0, 5, 0), fill(300)} << true;
    QTest::newRow("clear keeps the count of dropped lines")
        << 256 << qint64(2048) << LogOps{fill(3000), clear(), fill(10)} << true;
    QTest::newRow("a lower capacity drops at once")
        << 256 << unbounded << LogOps{fill(3000), capacity(2048)} << true;
    QTest::newRow("a line beyond the capacity stays whole")
        << 256 << qint64(1024) << LogOps{fill(30), append(longLine), append("\nend")} << true;
}

void TestLogStore::matchesModel()
{
    QFETCH(int, chunkBytes);
    QFETCH(qint64, capacityBytes);
    QFETCH(LogOps, ops);
    QFETCH(bool, drops);

    LogStore store{std::size_t(capacityBytes), std::size_t(chunkBytes)};
    LogModel model;
    QVERIFY(logDifference(store, model).empty());
    for (std::size_t step = 0; step < ops.size(); ++step) {
        const LogOp &op = ops[step];
        switch (op.kind) {
        case LogOp::Append:
            store.append(op.text);
            model.append(op.text);
            break;
        case LogOp::FastAppend: {
            char *to = store.beginAppend(op.text.size() + 16);
            std::memcpy(to, op.text.data(), op.text.size());
            store.commitAppend(op.text.size());
            model.append(op.text);
            break;
        }
        case LogOp::Fill:
            for (std::int64_t i = 0; i < op.count; ++i) {
                const std::string line = filledLine(i) + '\n';
                store.append(line);
                model.append(line);
            }
            break;
        case LogOp::Insert: {
            const LogPosition got = store.insert(op.from, op.text);
            LogPosition expected = model.insert(op.from, op.text);
            expected.line -= store.droppedLines() - model.dropped;
            if (expected.line < 0)
                expected = LogPosition{0, 0};
            QCOMPARE(got.line, expected.line);
            QCOMPARE(got.byteColumn, expected.byteColumn);
            break;
        }
        case LogOp::Remove:
            store.remove(op.from, op.to);
            model.remove(op.from, op.to);
            break;
        case LogOp::Clear:
            store.clear();
            model.clear();
            break;
        case LogOp::Capacity:
            store.setCapacity(std::size_t(op.count));
            break;
        }
        const std::string difference = logDifference(store, model);
        QVERIFY2(difference.empty(), qPrintable(QStringLiteral("after step %1: %2")
                                                    .arg(step)
                                                    .arg(QString::fromStdString(difference))));
    }
    QCOMPARE(store.droppedLines() > 0, drops);
    if (drops)
        QVERIFY(store.compressedBytes() <= store.capacity());
}

void TestLogStore::charactersAgree_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Every byte that cannot start a one-byte character, alone and before
    // ASCII, a break and a character of two bytes.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const QByteArray alone(1, char(byte));
        const QByteArray hex = alone.toHex().toUpper();
        QTest::addRow("%s alone", hex.constData()) << alone;
        QTest::addRow("%s then ASCII", hex.constData()) << alone + "Az";
        QTest::addRow("%s then a break", hex.constData()) << alone + "\nA";
        QTest::addRow("%s then a two-byte character", hex.constData()) << alone + "\xC3\xA9";
    }

    const auto bytes = [](const char *text, int size) { return QByteArray(text, size); };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii and controls") << bytes("a\tb\r\n\x01", 6);
    QTest::newRow("nul") << bytes("a\0b", 3);
    QTest::newRow("two bytes, lowest and highest") << QByteArray("\xC2\x80 \xDF\xBF");
    QTest::newRow("three bytes, lowest and highest") << QByteArray("\xE0\xA0\x80 \xEF\xBF\xBF");
    QTest::newRow("three bytes around the surrogates") << QByteArray("\xED\x9F\xBF \xEE\x80\x80");
    QTest::newRow("four bytes, lowest and highest")
        << QByteArray("\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF");
    QTest::newRow("euro and emoji") << QByteArray("€😀");
    QTest::newRow("byte order marks") << QByteArray("\xEF\xBB\xBF"
                                                    "a\xEF\xBB\xBF");

    QTest::newRow("two-byte lead at the end") << QByteArray("a\xC3");
    QTest::newRow("three-byte lead at the end") << QByteArray("a\xE2");
    QTest::newRow("three bytes cut after two at the end") << QByteArray("a\xE2\x82");
    QTest::newRow("four-byte lead at the end") << QByteArray("a\xF0");
    QTest::newRow("four bytes cut after two at the end") << QByteArray("a\xF0\x9F");
    QTest::newRow("four bytes cut after three at the end") << QByteArray("a\xF0\x9F\x98");
    QTest::newRow("three bytes cut after two, then ASCII") << QByteArray("\xE2\x82z");
    QTest::newRow("four bytes cut after three, then ASCII") << QByteArray("\xF0\x9F\x98z");
    QTest::newRow("four bytes cut after two, then a break") << QByteArray("\xF0\x9F\nz");
    QTest::newRow("two bytes cut, then another lead") << QByteArray("\xC3\xC3\xA9");
    QTest::newRow("three bytes cut, then another lead") << QByteArray("\xE2\x82\xE2\x82\xAC");
    QTest::newRow("four bytes cut, then another lead")
        << QByteArray("\xF0\x9F\x98\xF0\x9F\x98\x80");
    QTest::newRow("cut sequences, one after another") << QByteArray("\xF0\x9F\xE2\x82\xC3");

    QTest::newRow("overlong NUL, two bytes") << bytes("\xC0\x80", 2);
    QTest::newRow("overlong, two bytes, highest") << QByteArray("\xC1\xBF");
    QTest::newRow("overlong NUL, three bytes") << QByteArray("\xE0\x80\x80");
    QTest::newRow("overlong, three bytes, highest") << QByteArray("\xE0\x9F\xBF");
    QTest::newRow("overlong NUL, four bytes") << QByteArray("\xF0\x80\x80\x80");
    QTest::newRow("overlong, four bytes, highest") << QByteArray("\xF0\x8F\xBF\xBF");
    QTest::newRow("surrogate, lowest") << QByteArray("\xED\xA0\x80");
    QTest::newRow("surrogate, highest") << QByteArray("\xED\xBF\xBF");
    QTest::newRow("surrogate pair, encoded each") << QByteArray("\xED\xA0\xBD\xED\xB8\x80");
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("above U+10FFFF, F5 lead") << QByteArray("\xF5\x80\x80\x80");
    QTest::newRow("five bytes") << QByteArray("\xF8\x88\x80\x80\x80");
    QTest::newRow("six bytes") << QByteArray("\xFC\x84\x80\x80\x80\x80");

    QTest::newRow("a continuation byte") << QByteArray("\x80");
    QTest::newRow("continuation bytes") << QByteArray("\x80\xBF\x80\xBF\x80\xBF\x80\xBF\x80");
    QTest::newRow("two bytes and one more") << QByteArray("\xC3\xA9\xA9");
    QTest::newRow("three bytes and one more") << QByteArray("\xE2\x82\xAC\x80");
    QTest::newRow("four bytes and two more") << QByteArray("\xF0\x9F\x98\x80\x80\x80");
    QTest::newRow("mixed") << QByteArray(
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\x80z\xED\xA0\x80");
    QTest::newRow("mixed, longer than a word")
        << QByteArray("x😀€éabc\n").repeated(3) + QByteArray("😀");
    QTest::newRow("long mixed") << QByteArray("a😀b€cé\nde").repeated(40);
    QTest::newRow("long mixed, broken")
        << QByteArray("a😀b\xF0\x9F\x98€\xE2\x82\xC3\n\xFF\xED\xA0\x80"
                      "de\x80")
               .repeated(40);
}

void TestLogStore::charactersAgree()
{
    QFETCH(QByteArray, bytes);
    const std::string text(bytes.constData(), std::size_t(bytes.size()));
    QVERIFY2(utf8Difference(text).empty(), utf8Difference(text).c_str());
    // What QString::fromUtf8 counts, but for the byte order mark it drops at
    // the start.
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    QCOMPARE(utf16Length(text), QString::fromUtf8(bytes).size() + (bom ? 1 : 0));

    // At every place in a word, after ASCII and after characters of several
    // bytes, and followed by more text: counts go a word at a time.
    for (const std::string before : {"", "é", "€", "😀"}) {
        for (std::size_t pad = 0; pad <= 8; ++pad) {
            const std::string around =
                before + std::string(pad, 'x') + text + "é€ and more " + text + "😀 and the end";
            const std::string difference = utf8Difference(around);
            QVERIFY2(difference.empty(), qPrintable(QStringLiteral("%1 byte(s) before it: %2")
                                                        .arg(before.size() + pad)
                                                        .arg(QString::fromStdString(difference))));
        }
    }

    // The store counts the same when the text comes in two appends cut
    // anywhere (every cut of a short text, those near the ends of a long
    // one), and lies beyond chunk boundaries (chunks of four bytes: every
    // line break seals one).
    StoreAndModel appended;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        if (text.size() > 64 && cut > 8 && text.size() - cut > 8)
            continue;
        std::string difference = appended.append("line\n");
        if (difference.empty())
            difference = appended.append(std::string_view(text).substr(0, cut));
        if (difference.empty())
            difference = appended.append(std::string_view(text).substr(cut));
        QVERIFY2(difference.empty(), difference.c_str());
    }

    // And when bytes are written into its first line, or taken out, at each
    // place: ASCII, a line break, a continuation byte and a lead byte.
    if (text.size() > 64)
        return;
    StoreAndModel edited;
    QVERIFY(edited.append("line\n" + text + "\nlast").empty());
    const std::int64_t size = std::int64_t(edited.store.line(1).size());
    for (std::int64_t column = 0; column <= size; ++column) {
        const LogPosition at{1, column};
        for (const std::string inserted : {"x", "\n", "\xA9", "\xC3"}) {
            std::string difference = edited.insert(at, inserted);
            QVERIFY2(difference.empty(), difference.c_str());
            difference = edited.remove(at, edited.lastEnd);
            QVERIFY2(difference.empty(), difference.c_str());
        }
        if (column < size) {
            const std::string removed(1, edited.store.line(1)[std::size_t(column)]);
            std::string difference = edited.remove(at, LogPosition{1, column + 1});
            QVERIFY2(difference.empty(), difference.c_str());
            difference = edited.insert(at, removed);
            QVERIFY2(difference.empty(), difference.c_str());
        }
    }
}

void TestLogStore::capacityDefault()
{
    QVERIFY(LogStore::defaultCapacity() >= std::size_t(256) << 20);
    LogStore store;
    QCOMPARE(store.capacity(), LogStore::defaultCapacity());
    QCOMPARE(store.lineCount(), std::int64_t(1));
    QCOMPARE(store.utf16Length(), std::int64_t(0));
}

QTEST_APPLESS_MAIN(TestLogStore)
#include "tst_log_store.moc"
