// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/count_tree.h"
#include "log/store/open_chunk.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

class ChunkArena;
class ChunkCache;
class ChunkCodec;
class ChunkIndex;

// Cuts text into chunks anew: seals the open chunk's leading lines once it
// is full, cuts a long pasted text as it is read, splits a chunk that an
// edit made long and joins one that edits made small with a neighbour. Each
// sealed chunk ends with the line that reaches the chunk size (a longer line
// makes its chunk longer, never spans two).
//
// When memory runs out every cut is all or nothing: the new chunks are
// compressed and all the room they need is taken before any of them is put
// in place; if that fails, their blobs go back and the text stays as it was.
// The cuts that only arrange the text (sealing, splitting, joining) then
// wait for a later change, and never fail the one that asked for them.
class ChunkCutter {
public:
    ChunkCutter(ChunkIndex &index, ChunkCache &cache, OpenChunk &open, ChunkCodec &codec,
                ChunkArena &arena, std::size_t chunkBytes);

    // Replaces the sealed chunks [first, last), and the open chunk's text
    // when `withOpen`, by `parts` (which may point into those chunks), cut
    // anew; returns how the counts of the text changed. Throws
    // std::bad_alloc with nothing changed.
    ChunkCounts recut(std::size_t first, std::size_t last, bool withOpen,
                      std::initializer_list<std::string_view> parts);

    // After an append: seals the open chunk's leading lines while it holds a
    // full chunk. (The check is inline: it is on the path of every append.)
    void sealFullOpen() noexcept
    {
        if (m_open.text().bytes.size() >= m_chunkBytes)
            sealOrWait();
    }
    // After an edit of a sealed chunk that made its text `grown` bytes
    // longer (or shorter): splits it when it is past twice the chunk size,
    // or joins it with a neighbour when both fit in one.
    void afterEdit(std::size_t chunk, const ChunkText &text, std::ptrdiff_t grown) noexcept;

private:
    void sealOrWait() noexcept;
    void seal();
    void joinSmall(std::size_t chunk);
    bool canCut(const ChunkText &text) const;

    ChunkIndex &m_index;
    ChunkCache &m_cache;
    OpenChunk &m_open;
    ChunkCodec &m_codec;
    ChunkArena &m_arena;
    const std::size_t m_chunkBytes;
};
