// SPDX-License-Identifier: MIT
// The cache of decompressed chunks (log/store/chunk_cache.*) over real
// compressed chunks: reads leave changed chunks as they are and never let
// the chunk they read go for them, a change never
// reaches a text that a reader still holds, and a changed chunk that leaves
// comes back as it was changed.

#include "log/store/chunk_arena.h"
#include "log/store/chunk_cache.h"
#include "log/store/chunk_codec.h"
#include "log/store/chunk_index.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunks = 20;

std::string chunkText(std::size_t chunk)
{
    std::string text;
    for (int line = 0; line < 4; ++line)
        text += "chunk " + std::to_string(chunk) + " line " + std::to_string(line) + "\n";
    return text;
}

// kChunks sealed chunks, compressed, none of them cached yet.
struct Chunks {
    ChunkArena arena;
    ChunkCodec codec{arena, 64};
    ChunkIndex index;
    ChunkCache cache{index, codec, arena, 64};

    Chunks()
    {
        std::vector<ChunkRecord> records;
        for (std::size_t i = 0; i < kChunks; ++i) {
            const std::string text = chunkText(i);
            records.push_back(
                ChunkRecord{codec.compress(text),
                            ChunkCounts{4, std::int64_t(text.size()), std::int64_t(text.size())}});
        }
        index.reserveReplacement(0, 0, records.size());
        index.replace(0, 0, records);
    }

    // Changes a chunk's first byte, as typing over it would.
    void change(std::size_t chunk) { cache.loadForChange(chunk).replace(0, 1, "C", 0); }
    std::string read(std::size_t chunk) { return std::string(cache.load(chunk)->bytes.view()); }
};

} // namespace

class TestChunkCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsKeepTheChunkTheyRead()
    {
        Chunks chunks;
        for (std::size_t i = 0; i < ChunkCache::kEntries; ++i)
            chunks.change(kChunks - 1 - i);
        chunks.cache.trim();
        // A cache full of changed chunks: the chunk read stays all the same.
        for (std::size_t i = 0; i < 3; ++i) {
            chunks.read(i);
            chunks.cache.trimUnchanged();
            QVERIFY(chunks.cache.holds(i));
        }
    }

    void readsLeaveChangedChunks()
    {
        Chunks chunks;
        for (std::size_t i = 0; i < 4; ++i)
            chunks.change(i);
        chunks.cache.trim();
        const std::size_t compressed = chunks.arena.liveBytes();
        const std::size_t changed = chunks.cache.changedBytes();
        QCOMPARE(changed, 4 * chunkText(0).size());

        // Reads of every other chunk, each trimming the cache as a read does:
        // the changed chunks stay changed, nothing is compressed.
        for (std::size_t i = 4; i < kChunks; ++i) {
            QCOMPARE(chunks.read(i), chunkText(i));
            chunks.cache.trimUnchanged();
        }
        QCOMPARE(chunks.arena.liveBytes(), compressed);
        QCOMPARE(chunks.cache.changedBytes(), changed);
        for (std::size_t i = 0; i < 4; ++i)
            QVERIFY(!chunks.index[i].blob);

        // A change's trim lets them go, compressed as they were changed.
        for (std::size_t i = 4; i < 4 + ChunkCache::kEntries; ++i)
            chunks.read(i);
        chunks.cache.trim();
        QCOMPARE(chunks.cache.changedBytes(), std::size_t(0));
        for (std::size_t i = 0; i < 4; ++i) {
            QVERIFY(chunks.index[i].blob);
            QCOMPARE(chunks.read(i), "C" + chunkText(i).substr(1));
        }
    }

    void changesMissHeldTexts()
    {
        Chunks chunks;
        const std::shared_ptr<const ChunkText> held = chunks.cache.load(3);
        chunks.change(3);
        QCOMPARE(std::string(held->bytes.view()), chunkText(3));
        QCOMPARE(chunks.read(3), "C" + chunkText(3).substr(1));

        // And when the changed chunk leaves and comes back.
        for (std::size_t i = 4; i < 4 + 2 * ChunkCache::kEntries; ++i) {
            chunks.read(i);
            chunks.cache.trim();
        }
        QCOMPARE(std::string(held->bytes.view()), chunkText(3));
        QCOMPARE(chunks.read(3), "C" + chunkText(3).substr(1));
    }
};

QTEST_APPLESS_MAIN(TestChunkCache)
#include "tst_chunk_cache.moc"
