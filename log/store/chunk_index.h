// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/chunk_arena.h"
#include "log/store/count_tree.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A sealed chunk: whole lines, the last one ending in a break. Its blob is
// empty while its text is changed in the cache and not compressed again.
struct ChunkRecord {
    ChunkArena::Blob blob;
    ChunkCounts counts;
};

// The sealed chunks in order, and where a line or a UTF-16 offset falls among
// them (a Fenwick tree of their counts). Chunks are numbered from begin() to
// end(): the capacity rule drops the oldest by moving begin() on, and their
// records stay until enough pile up to compact, so that dropping does not
// rewrite the index.
//
// What needs memory (reserve) comes before what changes the records, which
// then cannot fail.
class ChunkIndex {
public:
    // The chunk that holds a line or an offset, and the counts of the text in
    // front of it.
    struct Place {
        std::size_t chunk = 0;
        ChunkCounts before;
    };

    std::size_t begin() const { return m_head; }
    std::size_t end() const { return m_records.size(); }
    std::size_t liveCount() const { return m_records.size() - m_head; }
    // What the live chunks hold together.
    const ChunkCounts &sums() const { return m_sums; }
    ChunkRecord &operator[](std::size_t chunk) { return m_records[chunk]; }
    const ChunkRecord &operator[](std::size_t chunk) const { return m_records[chunk]; }

    // line < sums().breaks; offset < sums().units.
    Place placeOfLine(std::int64_t line) const;
    Place placeOfUtf16Offset(std::int64_t offset) const;

    // One chunk's text changed by `delta`.
    void add(std::size_t chunk, const ChunkCounts &delta);

    // Room for records [first, last) to be replaced by `count` others
    // (throws std::bad_alloc), then the replacement, which cannot fail.
    void reserveReplacement(std::size_t first, std::size_t last, std::size_t count);
    void replace(std::size_t first, std::size_t last,
                 const std::vector<ChunkRecord> &records) noexcept;

    // Takes the oldest live chunk out of the text; its blob is the caller's
    // to release.
    ChunkRecord &oldest() { return m_records[m_head]; }
    void dropOldest() noexcept;
    // Forgets the dropped records once they are as many as the live ones;
    // returns by how much the numbers of the live chunks went down (0 most
    // of the time). Needs no memory.
    std::size_t compact() noexcept;

    // Empties the index; returns the memory it held, for the caller to free
    // where it likes.
    struct Taken {
        std::vector<ChunkRecord> records;
        std::vector<ChunkCounts> tree;
    };
    Taken take() noexcept;

    // What each live chunk's record weighs, as the capacity rule counts it.
    static constexpr std::size_t kRecordBytes = sizeof(ChunkRecord) + sizeof(ChunkCounts);
    std::size_t memoryUsed() const;

private:
    std::vector<ChunkRecord> m_records;
    std::size_t m_head = 0;
    ChunkCounts m_base; // the dropped records, which the tree still sums
    ChunkCounts m_sums;
    CountTree m_tree;
};
