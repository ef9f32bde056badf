// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/chunk_arena.h"
#include "log/store/chunk_cache.h"
#include "log/store/chunk_codec.h"
#include "log/store/chunk_cutter.h"
#include "log/store/chunk_index.h"
#include "log/store/disposer.h"
#include "log/store/log_change.h"
#include "log/store/log_line.h"
#include "log/store/log_units.h"
#include "log/store/open_chunk.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The whole text of the traffic log, kept compressed.
//
// The text is lines of well-formed UTF-8 separated by '\n' (no '\r' is
// added or taken away); there is always at least one line, and a text that
// ends with '\n' ends with an empty line. Lines are kept whole in chunks of
// about kChunkBytes (a longer line makes its chunk longer, never spans two):
// the last chunk takes the appends as plain text; once it is full it is
// compressed with zstd, and a few recently read or edited chunks are kept
// decompressed in a small cache. Reading a line therefore decompresses at
// most one chunk, an append costs the same however long the log is, and an
// edit touches only the chunks it falls in.
//
// What comes in must keep the text well formed: every byte part of a
// well-formed sequence (log/store/utf8.h: no overlong form, no surrogate,
// nothing above U+10FFFF), none cut short, and an edit's positions at
// character starts. An append or an edit that breaks this throws
// std::invalid_argument and leaves the text as it was. Characters are
// counted in UTF-16 code units, as Qt and the accessibility layer count
// them: a sequence of four bytes is two, every other character one, each
// '\n' one.
//
// Only memory bounds the log: when the text it holds (the compressed chunks,
// what is not compressed yet, and the index) outgrows the capacity, whole
// chunks give way at the start, and the change's record says how many lines
// went. Nothing else ever removes text, and no operation fails for lack of
// room.
//
// When memory itself runs out, every operation either happens whole or not at
// all. What only arranges the text (compressing a full or an edited chunk,
// cutting chunks anew, giving memory back) waits for a later operation, and
// the text stays as it is meanwhile. An append that cannot get memory for its
// own bytes gives back what holds no text (unchanged chunks in the cache,
// spare buffers) and tries again; an edit or an append that still cannot
// throws std::bad_alloc and leaves the text as it was. clear() and
// setCapacity() never fail.
//
// Reads are const, and what they give stays valid while it is held (a
// LogLine shares its chunk), whatever is read or changed after. The cache of
// decompressed chunks is the store's own business: reads fill and trim it
// (it is mutable), which changes nothing they or anyone else can see but
// memoryUsed(). Not thread-safe, reads included: the UI thread alone uses
// it.
class LogStore {
public:
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    // A quarter of the machine's physical memory, and at least 256 MiB.
    static std::size_t defaultCapacity();

    // `chunkBytes` is for tests, which cross chunk boundaries with little text.
    explicit LogStore(std::size_t capacityBytes = defaultCapacity(),
                      std::size_t chunkBytes = kChunkBytes);
    ~LogStore();
    LogStore(const LogStore &) = delete;
    LogStore &operator=(const LogStore &) = delete;

    std::size_t capacity() const { return m_capacity; }
    // Drops the oldest chunks at once if the text is already beyond it.
    LogChange setCapacity(std::size_t bytes);

    std::int64_t lineCount() const { return m_index.sums().breaks + openBreaks() + 1; }
    LineIndex lastLine() const { return LineIndex(lineCount() - 1); }
    // All bytes of the text, line breaks included.
    std::int64_t byteCount() const
    {
        return m_index.sums().bytes + std::int64_t(m_open.text().bytes.size());
    }
    // All UTF-16 units of the text, one for each line break included.
    std::int64_t utf16Length() const { return m_index.sums().units + m_open.utf16Units(); }
    // All three at once.
    LogTotals totals() const { return {lineCount(), byteCount(), utf16Length()}; }

    // The bytes of a line (empty outside 0 ... lastLine()), without its line
    // break.
    LogLine line(LineIndex line) const;
    // Its length in bytes alone: no handle is taken, which an append that
    // only asks where the text ends would otherwise pay for every line.
    std::size_t lineLength(LineIndex line) const;

    // UTF-16 offset in the whole text of the start of a line, and the line
    // that holds a given offset (an offset on a line break belongs to the
    // line that the break ends). Lines and offsets are clamped to the text.
    // Each may scan the one chunk concerned.
    Utf16Offset utf16OffsetOfLine(LineIndex line) const;
    LineIndex lineAtUtf16Offset(Utf16Offset offset) const;

    // Replaces the text between two positions (in either order, clamped to
    // the text) by bytes; either may be empty, and both may hold line breaks.
    // The one edit: an insertion removes nothing, a removal inserts nothing.
    LogChange replace(LogPosition from, LogPosition to, std::string_view bytes);

    // Adds bytes at the very end of the text; they may hold line breaks.
    LogChange append(std::string_view bytes);
    // The same without a copy: write at most `maxBytes` into the returned
    // buffer, then call commitAppend with the number written. Nothing else
    // may be called on the store in between.
    char *beginAppend(std::size_t maxBytes);
    LogChange commitAppend(std::size_t bytes);

    // Empties the text at once, releasing every chunk.
    LogChange clear();

    // How many lines the capacity rule has dropped from the start since the
    // store was made; clear() leaves it as it is. A total for tests and
    // measurements: whoever keeps positions follows each change's record.
    std::int64_t droppedLines() const { return m_dropped; }

    // Bytes of memory the store holds: compressed chunks, the open chunk, the
    // cache and the index.
    std::size_t memoryUsed() const;
    // How many chunks hold the text, the open one included, and the bytes of
    // the compressed ones (for measurements and tests).
    std::size_t chunkCount() const { return m_index.liveCount() + 1; }
    std::size_t compressedBytes() const { return m_arena.liveBytes(); }

private:
    // Where a line is: in the open chunk or in a sealed one, which line of
    // it, and what the text holds before that chunk.
    struct Place {
        bool open = false;
        std::size_t chunk = 0;
        std::size_t line = 0;
        ChunkCounts before;
    };
    Place placeOfLine(LineIndex line) const;
    const ChunkText &textOf(const Place &place) const;
    ChunkText &textForChange(const Place &place);
    std::int64_t openBreaks() const { return std::int64_t(m_open.text().lineCount()) - 1; }
    std::int64_t utf16OffsetIn(const Place &place, const ChunkText &text, std::size_t at) const;
    LogPosition clamp(LogPosition at) const;

    void replaceInChunk(const Place &place, ChunkText &text, std::size_t from, std::size_t to,
                        std::string_view bytes, std::int64_t breaks, std::int64_t unitsAdded);
    char *openRoom(std::size_t size);
    ChunkCounts takeWritten(std::size_t bytes, std::int64_t units);
    ChunkCounts appendLong(std::string_view bytes);
    LogChange appended(LogPosition at, const LogTotals &before, const ChunkCounts &added,
                       const ChunkCounts &gone) const;

    // What the capacity rule counts: the compressed chunks, the text not
    // compressed (the open chunk, changed chunks) and each chunk's record in
    // the index, which for very repetitive text weighs as much as its bytes.
    std::size_t bytesAgainstCapacity() const;
    ChunkCounts applyCapacity() noexcept;
    ChunkCounts finishAppend() noexcept;
    ChunkCounts finishEdit() noexcept;
    void releaseSpareMemory() noexcept;
    void handOverReleased() noexcept;

    std::size_t m_capacity;
    const std::size_t m_chunkBytes;
    Disposer m_disposer;
    ChunkArena m_arena;
    ChunkCodec m_codec;
    ChunkIndex m_index;
    OpenChunk m_open;
    mutable ChunkCache m_cache;
    ChunkCutter m_cutter;
    std::size_t m_reserved = 0; // room handed out by beginAppend
    std::int64_t m_dropped = 0;
};
