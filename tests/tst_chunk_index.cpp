// SPDX-License-Identifier: MIT
// The index of the log's sealed chunks (log/store/chunk_index.*) against a
// plain list of their counts: the chunk that holds each line and each UTF-16
// offset, and what lies in front of it, as chunks are added at the end,
// replaced in the middle, changed, dropped from the front and compacted.

#include "log/store/chunk_index.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

ChunkRecord record(std::int64_t breaks, std::int64_t bytes, std::int64_t units)
{
    return ChunkRecord{{}, ChunkCounts{breaks, bytes, units}};
}

// The index and the live chunks' counts, changed alike.
struct IndexAndList {
    ChunkIndex index;
    std::vector<ChunkCounts> live;

    void replace(std::size_t first, std::size_t last, const std::vector<ChunkRecord> &records)
    {
        index.reserveReplacement(first, last, records.size());
        index.replace(first, last, records);
        const auto at = live.begin() + std::ptrdiff_t(first - index.begin());
        const auto end = at + std::ptrdiff_t(last - first);
        std::vector<ChunkCounts> counts;
        for (const ChunkRecord &r : records)
            counts.push_back(r.counts);
        live.insert(live.erase(at, end), counts.begin(), counts.end());
    }
    // Drops the oldest `count`, then compacts; returns the shift.
    std::size_t drop(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            index.dropOldest();
        live.erase(live.begin(), live.begin() + std::ptrdiff_t(count));
        return index.compact();
    }

    // Every line and every offset found where the list puts it; returns the
    // first difference, or an empty string.
    std::string difference() const
    {
        ChunkCounts sums;
        for (const ChunkCounts &c : live)
            sums += c;
        if (!(index.sums() == sums) || index.liveCount() != live.size())
            return "the sums or the count of live chunks differ";
        ChunkCounts before;
        for (std::size_t i = 0; i < live.size(); ++i) {
            const std::size_t chunk = index.begin() + i;
            if (!(index[chunk].counts == live[i]))
                return "chunk " + std::to_string(i) + " has other counts";
            for (std::int64_t line = before.breaks; line < before.breaks + live[i].breaks; ++line) {
                const ChunkIndex::Place place = index.placeOfLine(line);
                if (place.chunk != chunk || !(place.before == before))
                    return "line " + std::to_string(line) + " is in chunk " +
                           std::to_string(place.chunk) + ", expected " + std::to_string(chunk);
            }
            for (std::int64_t unit = before.units; unit < before.units + live[i].units; ++unit) {
                const ChunkIndex::Place place = index.placeOfUtf16Offset(unit);
                if (place.chunk != chunk || !(place.before == before))
                    return "offset " + std::to_string(unit) + " is in chunk " +
                           std::to_string(place.chunk) + ", expected " + std::to_string(chunk);
            }
            before += live[i];
        }
        return {};
    }
};

} // namespace

class TestChunkIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsLinesAndOffsets()
    {
        IndexAndList both;
        std::vector<ChunkRecord> first;
        for (std::int64_t i = 0; i < 13; ++i)
            first.push_back(record(1 + i % 4, 40 + i, 30 + i % 7));
        both.replace(0, 0, first);
        QVERIFY2(both.difference().empty(), both.difference().c_str());

        // More at the end, one after another, as sealing adds them.
        for (std::int64_t i = 0; i < 5; ++i) {
            const std::size_t end = both.index.end();
            both.replace(end, end, {record(2, 20, 20)});
        }
        QVERIFY2(both.difference().empty(), both.difference().c_str());

        // Two in the middle cut anew into three, then one joined away.
        both.replace(4, 6, {record(1, 10, 9), record(3, 30, 28), record(2, 5, 5)});
        both.replace(8, 10, {record(5, 50, 50)});
        QVERIFY2(both.difference().empty(), both.difference().c_str());

        // An edit within one chunk.
        both.index.add(7, ChunkCounts{2, 11, 9});
        both.live[7] += ChunkCounts{2, 11, 9};
        QVERIFY2(both.difference().empty(), both.difference().c_str());
    }

    void dropsAndCompacts()
    {
        IndexAndList both;
        std::vector<ChunkRecord> records;
        for (std::int64_t i = 0; i < 10; ++i)
            records.push_back(record(1 + i % 3, 16, 12 + i));
        both.replace(0, 0, records);

        // Fewer dropped than live: the records stay, the numbers too.
        QCOMPARE(both.drop(3), std::size_t(0));
        QCOMPARE(both.index.begin(), std::size_t(3));
        QVERIFY2(both.difference().empty(), both.difference().c_str());
        both.replace(5, 6, {record(4, 40, 40), record(1, 1, 1)});
        QVERIFY2(both.difference().empty(), both.difference().c_str());

        // As many dropped as live: compacted, and every number goes down by
        // the records forgotten.
        QCOMPARE(both.drop(3), std::size_t(6));
        QCOMPARE(both.index.begin(), std::size_t(0));
        QCOMPARE(both.index.end(), std::size_t(5));
        QVERIFY2(both.difference().empty(), both.difference().c_str());

        const std::size_t end = both.index.end();
        both.replace(end, end, {record(2, 2, 2)});
        QVERIFY2(both.difference().empty(), both.difference().c_str());
    }
};

QTEST_APPLESS_MAIN(TestChunkIndex)
#include "tst_chunk_index.moc"
