// SPDX-License-Identifier: MIT
// The traffic log's store (log/store/) against a plain list of lines: each
// row runs a few operations on both and compares everything the store can
// say after each one. Most rows use chunks of 64 bytes so that a few lines
// cross chunk boundaries; one uses the real size. Then the one rule by which
// UTF-8, valid or not, splits into characters and UTF-16 units: the store's
// counts, the view's decoder and Qt's QString::fromUtf8 must agree on every
// byte string, and the store takes exactly the well-formed ones.

#include "log/store/log_store.h"
#include "log/store/utf8.h"
#include "support/failing_allocation.h"
#include "support/log_model.h"
#include "support/log_places.h"

#include <QtTest>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct LogOp {
    enum Kind { Append, FastAppend, Fill, Replace, Read, Clear, Capacity } kind = Append;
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
LogOp replace(std::int64_t line1, std::int64_t column1, std::int64_t line2, std::int64_t column2,
              std::string text)
{
    return LogOp{LogOp::Replace, std::move(text), at(line1, column1), at(line2, column2), 0};
}
// The same at capacity: the capacity rule must drop lines after the edit.
LogOp replaceDropping(std::int64_t line1, std::int64_t column1, std::int64_t line2,
                      std::int64_t column2, std::string text)
{
    return LogOp{LogOp::Replace, std::move(text), at(line1, column1), at(line2, column2), 1};
}
LogOp insert(std::int64_t line, std::int64_t column, std::string text)
{
    return replace(line, column, line, column, std::move(text));
}
LogOp remove(std::int64_t line1, std::int64_t column1, std::int64_t line2, std::int64_t column2)
{
    return replace(line1, column1, line2, column2, {});
}
// Reads a line, as painting does: a chunk comes into the cache, and the
// oldest leaves it.
LogOp read(std::int64_t line)
{
    return LogOp{LogOp::Read, {}, at(line, 0), {}, 0};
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

// `count` lines of 39 characters and a break: with chunks of 64 bytes, two
// to a chunk.
std::string lines40(std::int64_t count)
{
    std::string text;
    for (std::int64_t i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i);
        line.resize(39, '.');
        text += line + '\n';
    }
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

std::string shown(LogPosition p)
{
    return std::to_string(p.line.index()) + ":" + std::to_string(p.byteColumn.bytes());
}

using LogOps = std::vector<LogOp>;

// A store and its model, changed alike. Each operation checks the record it
// returns against the model before and after, follows its drops in the
// model, and compares everything the store can say; it returns the steps so
// far and the first difference, or an empty string.
struct StoreAndModel {
    explicit StoreAndModel(std::size_t capacityBytes = LogStore::defaultCapacity(),
                           std::size_t chunkBytes = 4)
        : store(capacityBytes, chunkBytes)
    {
    }

    LogStore store;
    LogModel model;
    std::string steps;
    // The end of the text the last replace() inserted, by the model.
    LogPosition lastEnd;
    bool readBack = true;

    std::string run(const LogOp &op)
    {
        if (op.kind == LogOp::Fill)
            return fill(op.count);
        return expect(op, runOnStore(op));
    }

    // What one operation on the store alone gave: its record, and for a read
    // the line it read; or that it turned the operation away.
    struct Outcome {
        LogChange change;
        LogLine line;
        bool rejected = false;
    };
    Outcome runOnStore(const LogOp &op)
    {
        try {
            return runOrReject(op);
        } catch (const std::invalid_argument &) {
            return Outcome{{}, {}, true};
        }
    }
    Outcome runOrReject(const LogOp &op)
    {
        switch (op.kind) {
        case LogOp::Append:
            return {store.append(op.text), {}, false};
        case LogOp::FastAppend: {
            char *to = store.beginAppend(op.text.size() + 16);
            std::memcpy(to, op.text.data(), op.text.size());
            return {store.commitAppend(op.text.size()), {}, false};
        }
        case LogOp::Replace:
            return {store.replace(op.from, op.to, op.text), {}, false};
        case LogOp::Read:
            return {{}, store.line(op.from.line), false};
        case LogOp::Clear:
            return {store.clear(), {}, false};
        case LogOp::Capacity:
            return {store.setCapacity(std::size_t(op.count)), {}, false};
        case LogOp::Fill:
            break;
        }
        return {};
    }

    // Makes on the model what `op` made on the store, and checks its outcome.
    std::string expect(const LogOp &op, const Outcome &outcome)
    {
        const LogModel before = model;
        const std::string size = std::to_string(op.text.size());
        bool accepted = true;
        if (op.kind == LogOp::Append || op.kind == LogOp::FastAppend)
            accepted = wellFormedUtf8(op.text);
        else if (op.kind == LogOp::Replace)
            accepted = model.accepts(op.from, op.to, op.text);
        if (outcome.rejected == accepted)
            return steps +
                   (accepted ? "the store turned away an operation it must take: "
                             : "the store took an operation it must turn away: ") +
                   (op.kind == LogOp::Replace
                        ? "replace " + shown(op.from) + " to " + shown(op.to) + " by " + size
                        : "append " + size);
        if (outcome.rejected) {
            // Nothing changed; typing that was turned away ends where it began.
            steps += "turned away; ";
            lastEnd = model.clamp(std::min(op.from, op.to));
            return check();
        }
        switch (op.kind) {
        case LogOp::Append:
        case LogOp::FastAppend:
            model.append(op.text);
            return changed(before, outcome.change,
                           (op.kind == LogOp::Append ? "append " : "fast append ") + size);
        case LogOp::Replace: {
            lastEnd = model.replace(op.from, op.to, op.text);
            const RequestedEdit requested{op.from, op.to, op.text};
            const std::string difference = changed(
                before, outcome.change,
                "replace " + shown(op.from) + " to " + shown(op.to) + " by " + size, &requested);
            if (difference.empty() && op.count > 0 && outcome.change.dropped.lines == 0)
                return steps + "the capacity rule dropped nothing";
            return difference;
        }
        case LogOp::Read: {
            const std::int64_t line = op.from.line.index();
            steps += "read " + std::to_string(line) + "; ";
            const std::string expected = line >= 0 && line < std::int64_t(model.lines.size())
                                             ? model.lines[std::size_t(line)]
                                             : std::string();
            if (outcome.line != expected)
                return steps + "line " + std::to_string(line) + " reads \"" +
                       std::string(outcome.line) + "\", expected \"" + expected + "\"";
            return check();
        }
        case LogOp::Clear:
            model.clear();
            return changed(before, outcome.change, "clear");
        case LogOp::Capacity:
            return changed(before, outcome.change, "capacity " + std::to_string(op.count));
        case LogOp::Fill:
            break;
        }
        return {};
    }

    // The same, one at a time (for the loops over characters).
    std::string append(std::string_view bytes) { return run(::append(std::string(bytes))); }
    std::string replace(LogPosition from, LogPosition to, std::string_view bytes)
    {
        return run(LogOp{LogOp::Replace, std::string(bytes), from, to, 0});
    }

    // Appends `count` filled lines. Each record is checked against the
    // model's count of units so far, not the whole text (that would cost
    // the square of the lines), and the store once at the end.
    std::string fill(std::int64_t count)
    {
        steps += "fill " + std::to_string(count) + "; ";
        std::int64_t units = model.utf16Length();
        for (std::int64_t i = 0; i < count; ++i) {
            const std::string line = filledLine(i);
            const LogPosition end =
                at(std::int64_t(model.lines.size()) - 1, std::int64_t(model.lines.back().size()));
            const std::int64_t lineUnits = LogModel::units(line) + 1;
            const LogChange change = store.append(line + '\n');
            model.append(line + '\n');
            const LogExtent inserted{1, std::int64_t(line.size()) + 1, lineUnits, 0};
            if (change.at != end || change.utf16Offset != Utf16Offset(units) ||
                !(change.removed == LogExtent{}) || !(change.inserted == inserted))
                return steps + "the record of line " + std::to_string(i) + " is at " +
                       shown(change.at) + ", offset " + std::to_string(change.utf16Offset.units()) +
                       ", inserted " + std::to_string(change.inserted.bytes) + " bytes";
            const LogExtent gone = model.dropFront(change.dropped.lines);
            if (!(change.dropped == gone))
                return steps + "the record of line " + std::to_string(i) + " dropped " +
                       std::to_string(change.dropped.bytes) + " bytes, the model " +
                       std::to_string(gone.bytes);
            units += lineUnits - gone.utf16Units;
        }
        return check();
    }

    // Compares everything the store can say with the model (with
    // `readBack` off, only what it can say without reading lines: a read
    // changes what the cache holds).
    std::string check()
    {
        if (store.droppedLines() != model.dropped)
            return steps + "droppedLines " + std::to_string(store.droppedLines()) +
                   ", the records dropped " + std::to_string(model.dropped);
        if (!readBack)
            return {};
        const std::string difference = logDifference(store, model);
        return difference.empty() ? std::string() : steps + difference;
    }

    // The model holds the change, not yet its drops.
    std::string changed(const LogModel &before, const LogChange &change, const std::string &step,
                        const RequestedEdit *requested = nullptr)
    {
        steps += step + "; ";
        if (const std::string difference = changeDifference(before, model, change, requested);
            !difference.empty())
            return steps + difference;
        if (change.dropped.lines >= std::int64_t(model.lines.size()))
            return steps + "the capacity rule dropped the last line";
        const LogExtent gone = model.dropFront(change.dropped.lines);
        if (!(change.dropped == gone))
            return steps + "dropped " + std::to_string(change.dropped.lines) + " lines of " +
                   std::to_string(change.dropped.bytes) + " bytes, " +
                   std::to_string(change.dropped.utf16Units) + " units; the model's are " +
                   std::to_string(gone.bytes) + " bytes, " + std::to_string(gone.utf16Units) +
                   " units";
        return check();
    }
};

} // namespace

Q_DECLARE_METATYPE(LogOps)
Q_DECLARE_METATYPE(LogOp)

// When an operation may fail for want of memory.
enum class Failing {
    Never,         // clear(), a lower capacity
    WithoutMemory, // appends: only when even a second try finds none
    May,           // edits and reads
};
Q_DECLARE_METATYPE(Failing)

class TestLogStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesModel_data();
    void matchesModel();
    void keepsTextWhenMemoryRunsOut_data();
    void keepsTextWhenMemoryRunsOut();
    void charactersAgree_data();
    void charactersAgree();
    void heldLineStaysWhole_data();
    void heldLineStaysWhole();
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
    QTest::newRow("text that is not well formed, and edits inside characters, turned away")
        << 64 << unbounded
        << LogOps{append("ok\n"),         append("a\xC3"),      fastAppend("\xE2\x82"),
                  append("\xED\xA0\x80"), insert(0, 1, "\xFF"), append("é€😀\n"),
                  insert(1, 1, "x"),      remove(1, 0, 1, 3),   replace(1, 7, 1, 9, "y"),
                  insert(1, 9, "\n"),     fastAppend("fine\n")}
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

    QTest::newRow("replace within a line")
        << 64 << unbounded << LogOps{append("hello world"), replace(0, 2, 0, 7, "EDIT")} << false;
    QTest::newRow("replace inside a chunk, breaks removed and inserted")
        << 64 << unbounded << LogOps{fill(50), replace(5, 3, 6, 2, "a\nb\nc")} << false;
    QTest::newRow("replace across chunks, breaks removed and inserted")
        << 64 << unbounded << LogOps{fill(200), replace(10, 3, 150, 4, "new\nlines\n")} << false;
    QTest::newRow("replace into the open chunk")
        << 64 << unbounded << LogOps{fill(200), replace(10, 3, 1000, 0, "tail\n")} << false;
    QTest::newRow("replace by more than a chunk")
        << 64 << unbounded << LogOps{fill(100), replace(20, 3, 22, 1, lines(12, "new "))} << false;
    QTest::newRow("replace by a line break, ends in either order")
        << 64 << unbounded << LogOps{append("ab\ncd\nef"), replace(2, 1, 0, 1, "\n")} << false;
    QTest::newRow("replace that joins small chunks")
        << 64 << unbounded
        << LogOps{append(lines40(40)), remove(12, 0, 13, 35), remove(10, 0, 11, 35)} << false;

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

    // At capacity an edit makes its chunk count plain, or adds text: the rule
    // drops lines after the edit, which must stand where it was made.
    const std::string typed(200, 'E');
    QTest::newRow("replace at capacity, inside a chunk")
        << 256 << qint64(2048) << LogOps{fill(3000), replaceDropping(40, 3, 40, 6, typed)} << true;
    QTest::newRow("replace at capacity, across chunks")
        << 256 << qint64(2048)
        << LogOps{fill(3000), replaceDropping(30, 2, 60, 1, "x\n" + noise(1500))} << true;
    QTest::newRow("replace at capacity, the edited line dropped")
        << 256 << qint64(2048) << LogOps{fill(3000), replaceDropping(0, 2, 0, 4, typed)} << true;
    QTest::newRow("appends at capacity")
        << 256 << qint64(2048)
        << LogOps{fill(3000), fastAppend(lines(40)), append(lines(400)), append("x")} << true;
}

void TestLogStore::matchesModel()
{
    QFETCH(int, chunkBytes);
    QFETCH(qint64, capacityBytes);
    QFETCH(LogOps, ops);
    QFETCH(bool, drops);

    StoreAndModel both{std::size_t(capacityBytes), std::size_t(chunkBytes)};
    QVERIFY(logDifference(both.store, both.model).empty());
    for (std::size_t step = 0; step < ops.size(); ++step) {
        const std::string difference = both.run(ops[step]);
        QVERIFY2(difference.empty(), qPrintable(QStringLiteral("after step %1: %2")
                                                    .arg(step)
                                                    .arg(QString::fromStdString(difference))));
    }
    QCOMPARE(both.store.droppedLines() > 0, drops);
    if (drops)
        QVERIFY(both.store.compressedBytes() <= both.store.capacity());
}

void TestLogStore::keepsTextWhenMemoryRunsOut_data()
{
    QTest::addColumn<int>("chunkBytes");
    QTest::addColumn<qint64>("capacityBytes");
    QTest::addColumn<LogOps>("setup");
    QTest::addColumn<LogOp>("operation");
    QTest::addColumn<Failing>("failing");

    const qint64 unbounded = qint64(LogStore::defaultCapacity());
    LogOps dirty{fill(400)};
    for (int line = 20; line < 340; line += 40)
        dirty.push_back(insert(line, 4, "edit"));

    QTest::newRow("edit inside a chunk") << 64 << unbounded << LogOps{fill(200)}
                                         << replace(50, 3, 51, 1, "new\ntext") << Failing::May;
    QTest::newRow("edit across chunks")
        << 64 << unbounded << LogOps{fill(200)} << replace(10, 3, 150, 4, "x\ny") << Failing::May;
    QTest::newRow("paste of several chunks") << 64 << unbounded << LogOps{fill(100)}
                                             << insert(40, 2, lines(30, "pasted ")) << Failing::May;
    QTest::newRow("edit that seals the open chunk")
        << 64 << unbounded << LogOps{fill(100)}
        << insert(1000, 0, "0123456789\nabcdefghij\n0123456789\nabcdefghij\n0123456789\n")
        << Failing::May;
    QTest::newRow("edit that grows a chunk past twice its size")
        << 64 << unbounded << LogOps{fill(100)}
        << insert(20, 2, "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\n")
        << Failing::May;
    QTest::newRow("removal that joins small chunks")
        << 64 << unbounded << LogOps{append(lines40(40)), remove(12, 0, 13, 35)}
        << remove(10, 0, 11, 35) << Failing::May;
    QTest::newRow("read among edited chunks, which stay")
        << 64 << unbounded << dirty << read(390) << Failing::May;
    QTest::newRow("edit at capacity")
        << 256 << qint64(2048) << LogOps{fill(3000)}
        << replaceDropping(40, 3, 40, 6, "EDIT\n" + std::string(200, 'E') + "\nmore")
        << Failing::May;

    QTest::newRow("append that grows a long line")
        << 64 << unbounded << LogOps{fill(10), append(std::string(4000, 'y'))}
        << append(std::string(4000, 'z')) << Failing::WithoutMemory;
    QTest::newRow("append that seals several chunks")
        << 64 << unbounded << LogOps{fill(10)} << append(lines(20)) << Failing::WithoutMemory;
    QTest::newRow("append of many chunks")
        << 64 << unbounded << LogOps{fill(10)} << append(lines(300)) << Failing::WithoutMemory;
    QTest::newRow("fast append that seals several chunks")
        << 64 << unbounded << LogOps{fill(10)} << fastAppend(lines(20)) << Failing::WithoutMemory;
    QTest::newRow("append at capacity")
        << 256 << qint64(2048) << LogOps{fill(3000)} << append(lines(40)) << Failing::WithoutMemory;

    QTest::newRow("clear") << 64 << unbounded << dirty << clear() << Failing::Never;
    QTest::newRow("a lower capacity")
        << 64 << unbounded << dirty << capacity(2048) << Failing::Never;
}

// Runs the operation with the first allocation it makes failing, then the
// second, and so on until it runs through; once with that one allocation
// failing, once with every one from there on. Each time the operation either
// happened whole (its record right) or not at all, and the store then goes
// on as before: the model's text, and a later append and every line read.
void TestLogStore::keepsTextWhenMemoryRunsOut()
{
    QFETCH(int, chunkBytes);
    QFETCH(qint64, capacityBytes);
    QFETCH(LogOps, setup);
    QFETCH(LogOp, operation);
    QFETCH(Failing, failing);

    constexpr std::int64_t kMostAllocations = 5000;
    for (const FailingAllocation::Mode mode :
         {FailingAllocation::Mode::Once, FailingAllocation::Mode::FromThenOn}) {
        const bool once = mode == FailingAllocation::Mode::Once;
        const bool mayThrow =
            failing == Failing::May || (failing == Failing::WithoutMemory && !once);
        std::int64_t failAt = 1;
        for (;; ++failAt) {
            QVERIFY2(failAt <= kMostAllocations, "the operation never ran through");
            // Set up without reading back, so that edited chunks stay in
            // the cache as the operator's edits leave them.
            StoreAndModel both{std::size_t(capacityBytes), std::size_t(chunkBytes)};
            both.readBack = false;
            for (const LogOp &op : setup)
                QVERIFY(both.run(op).empty());
            both.readBack = true;
            StoreAndModel::Outcome outcome;
            bool threw = false;
            bool failed = false;
            {
                FailingAllocation failingAllocation(failAt, mode);
                try {
                    outcome = both.runOnStore(operation);
                } catch (const std::bad_alloc &) {
                    threw = true;
                }
                failed = failingAllocation.failed();
            }
            const QString where = QStringLiteral("allocation %1 failing%2: ")
                                      .arg(failAt)
                                      .arg(once ? "" : " and every one after it");
            std::string difference;
            if (threw) {
                QVERIFY2(mayThrow, qPrintable(where + "the operation failed"));
                difference = both.check(); // as it was
            } else {
                difference = both.expect(operation, outcome);
            }
            if (difference.empty())
                difference = both.run(append("after\n"));
            QVERIFY2(difference.empty(), qPrintable(where + QString::fromStdString(difference)));
            if (!failed)
                break;
        }
        // At least one allocation was made to fail, but where the operation
        // needs no memory at all.
        QVERIFY(failAt > 1 || failing == Failing::Never);
    }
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

    // The store takes the text only when it is well formed, and a piece of
    // it only when that is: cut anywhere (every cut of a short text, those
    // near the ends of a long one) into two appends, a piece cut inside a
    // character is turned away and changes nothing. What it takes it counts
    // the same, also beyond chunk boundaries (chunks of four bytes: every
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
    // place: ASCII and a line break go in at character starts, a
    // continuation byte and a lead byte nowhere, and nothing goes in or out
    // inside a character.
    if (text.size() > 64 || !wellFormedUtf8(text))
        return;
    StoreAndModel edited;
    QVERIFY(edited.append("line\n" + text + "\nlast").empty());
    const std::int64_t size = std::int64_t(edited.store.line(LineIndex(1)).size());
    for (std::int64_t column = 0; column <= size; ++column) {
        const LogPosition here = at(1, column);
        for (const std::string inserted : {"x", "\n", "\xA9", "\xC3"}) {
            std::string difference = edited.replace(here, here, inserted);
            QVERIFY2(difference.empty(), difference.c_str());
            difference = edited.replace(here, edited.lastEnd, {});
            QVERIFY2(difference.empty(), difference.c_str());
        }
        if (column < size) {
            const std::string removed(1, edited.store.line(LineIndex(1))[std::size_t(column)]);
            std::string difference = edited.replace(here, at(1, column + 1), {});
            QVERIFY2(difference.empty(), difference.c_str());
            difference = edited.replace(here, here, removed);
            QVERIFY2(difference.empty(), difference.c_str());
        }
    }
}

// A line read and held keeps its bytes whatever the store does next: its
// chunk is read out of the cache, edited, cut anew, dropped or cleared.
void TestLogStore::heldLineStaysWhole_data()
{
    QTest::addColumn<qint64>("line");
    QTest::addColumn<LogOps>("after");

    const std::int64_t open = 399; // the last line: the open chunk
    QTest::newRow("open chunk, appends that seal it") << qint64(open) << LogOps{fill(200)};
    QTest::newRow("open chunk, a long append") << qint64(open) << LogOps{append(lines(300))};
    QTest::newRow("open chunk, its line edited")
        << qint64(open) << LogOps{insert(open, 2, "typed"), remove(open, 0, open, 4)};
    QTest::newRow("open chunk, cleared") << qint64(open) << LogOps{clear(), fill(50)};
    QTest::newRow("sealed chunk, read out of the cache")
        << qint64(10) << LogOps{read(100), read(150), read(200), read(250), read(300),
                                read(350), read(20),  read(60),  read(120), read(380)};
    QTest::newRow("sealed chunk, its line edited")
        << qint64(10) << LogOps{insert(10, 3, "typed"), remove(10, 0, 10, 2), insert(10, 0, "\n")};
    QTest::newRow("sealed chunk, cut anew")
        << qint64(10) << LogOps{insert(10, 3, lines(30, "pasted ")), remove(5, 0, 40, 0)};
    QTest::newRow("sealed chunk, dropped") << qint64(10) << LogOps{capacity(2048), fill(50)};
    QTest::newRow("sealed chunk, cleared") << qint64(10) << LogOps{clear()};
}

void TestLogStore::heldLineStaysWhole()
{
    QFETCH(qint64, line);
    QFETCH(LogOps, after);

    StoreAndModel both{LogStore::defaultCapacity(), 256};
    QVERIFY(both.run(fill(399)).empty());
    QVERIFY(both.run(append("the last line, é€😀")).empty());
    const LogLine held = both.store.line(LineIndex(line));
    const std::string expected = both.model.lines[std::size_t(line)];
    QCOMPARE(std::string(held), expected);
    for (const LogOp &op : after) {
        const std::string difference = both.run(op);
        QVERIFY2(difference.empty(), difference.c_str());
        QCOMPARE(std::string(held), expected);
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
