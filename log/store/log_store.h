// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/log_change.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// The whole text of the traffic log, kept compressed.
//
// The text is lines of UTF-8 separated by '\n' (no '\r' is added or taken
// away); there is always at least one line, and a text that ends with '\n'
// ends with an empty line. Lines are kept whole in chunks of about
// kChunkBytes (a longer line makes its chunk longer, never spans two): the
// last chunk takes the appends as plain text; once it is
// full it is compressed with zstd, and a few recently read or edited chunks
// are kept decompressed in a small cache. Reading a line therefore
// decompresses at most one chunk, an append costs the same however long the
// log is, and an edit touches only the chunks it falls in.
//
// Characters are counted in UTF-16 code units, as Qt and the accessibility
// layer count them, by the rule of log/store/utf8.h (QString::fromUtf8's): a
// well-formed sequence is one unit, or two when it has four bytes; each byte
// that is not part of one (broken UTF-8) is one; each '\n' is one.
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
// Reads are const: they change only how the text is held (the cache of
// decompressed chunks; an edited chunk that leaves it is compressed again),
// never the text or its counts. Not thread-safe, reads included: the UI
// thread alone uses it.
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

    std::size_t capacity() const;
    // Drops the oldest chunks at once if the text is already beyond it.
    LogChange setCapacity(std::size_t bytes);

    std::int64_t lineCount() const;
    // All bytes of the text, line breaks included.
    std::int64_t byteCount() const;
    // All UTF-16 units of the text, one for each line break included.
    std::int64_t utf16Length() const;
    // All three at once.
    LogTotals totals() const;

    // The bytes of line `index` (0 <= index < lineCount(); empty outside),
    // without its line break. The view stays valid until the next call of
    // line(), utf16OffsetOfLine(), lineAtUtf16Offset() or a non-const member:
    // each may evict the cached chunk it points into.
    std::string_view line(std::int64_t index) const;

    // UTF-16 offset in the whole text of the start of line `index`, and the
    // line that holds a given offset (an offset on a line break belongs to
    // the line that the break ends). Indexes and offsets are clamped to the
    // text. Each may scan the one chunk concerned.
    std::int64_t utf16OffsetOfLine(std::int64_t index) const;
    std::int64_t lineAtUtf16Offset(std::int64_t offset) const;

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
    std::int64_t droppedLines() const;

    // Bytes of memory the store holds: compressed chunks, the open chunk, the
    // cache and the index.
    std::size_t memoryUsed() const;
    // How many chunks hold the text, the open one included, and the bytes of
    // the compressed ones (for measurements and tests).
    std::size_t chunkCount() const;
    std::size_t compressedBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
