// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/chunk_text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ChunkArena;
class ChunkCodec;
class ChunkIndex;

// A few sealed chunks kept decompressed, the most recently used: painting,
// the accessibility layer and the operator's edits read through it. A chunk
// that is changed stays here, its blob released, until it leaves the cache,
// when it is compressed again.
//
// Bounds: at most kEntries chunks, and no more bytes than kBytes unless
// that would leave fewer than kKeep (a chunk holding one very long line may
// be far larger than the bound). A read keeps the changed chunks apart from
// the bounds, so that they never push out the chunk it reads; the next
// change brings the cache within them again.
//
// When memory runs out: a load either gives the chunk or throws
// std::bad_alloc with nothing changed; a changed chunk leaves only once it
// is compressed again, and otherwise stays (the text is the same, held
// plain), so that nothing else here ever fails.
class ChunkCache {
public:
    static constexpr std::size_t kEntries = 8;
    static constexpr std::size_t kKeep = 2;
    static constexpr std::size_t kBytes = std::size_t(4) << 20;

    ChunkCache(ChunkIndex &index, ChunkCodec &codec, ChunkArena &arena, std::size_t chunkBytes);
    ~ChunkCache();
    ChunkCache(const ChunkCache &) = delete;
    ChunkCache &operator=(const ChunkCache &) = delete;

    // The text of a chunk, decompressed here if it is not.
    const std::shared_ptr<ChunkText> &load(std::size_t chunk);
    // The same, for a change: its only owner is the cache (a copy is made
    // when a LogLine shares it), and its blob is released.
    ChunkText &loadForChange(std::size_t chunk);

    // The chunks [first, last) are gone from the index; the numbers of
    // those behind them change by `shift`.
    void forget(std::size_t first, std::size_t last, std::ptrdiff_t shift) noexcept;
    // Within the bounds again, the most recently used kept: after a change,
    // compressing changed chunks as they leave; after a read, which must
    // leave the compressed chunks as they are, the unchanged ones alone
    // within them.
    void trim() noexcept;
    void trimUnchanged() noexcept;
    // Gives back what holds no text: the unchanged chunks, the spare buffer.
    void releaseUnchanged() noexcept;

    // Empties the cache (clear()); returns the texts, for the caller to free
    // where it likes.
    std::vector<std::shared_ptr<ChunkText>> take() noexcept;

    // Whether a chunk is here decompressed.
    bool holds(std::size_t chunk) const;
    // Bytes of the changed chunks, whose text has no blob.
    std::size_t changedBytes() const { return m_changedBytes; }
    std::size_t memoryUsed() const;

private:
    struct Entry {
        std::shared_ptr<ChunkText> text;
        std::size_t chunk = 0;
        std::uint64_t lastUse = 0;
        bool changed = false;
    };
    Entry *find(std::size_t chunk);
    Entry &loadEntry(std::size_t chunk);
    void trimWith(bool compress) noexcept;
    void remove(std::vector<Entry>::iterator it) noexcept;
    void countChanged() noexcept;

    ChunkIndex &m_index;
    ChunkCodec &m_codec;
    ChunkArena &m_arena;
    const std::size_t m_chunkBytes;
    std::vector<Entry> m_entries;
    // A text that left, kept to decompress the next chunk into.
    std::shared_ptr<ChunkText> m_spare;
    std::uint64_t m_clock = 0;
    std::size_t m_changedBytes = 0;
};
