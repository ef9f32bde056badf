// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// A place in the log's text: a line, and a byte offset into that line's UTF-8
// (0 ... the line's byte length). Columns always fall on character
// boundaries when they come from the view; the store itself only counts bytes.
struct LogPosition {
    std::int64_t line = 0;
    std::int64_t byteColumn = 0;
    friend bool operator==(const LogPosition &, const LogPosition &) = default;
    friend auto operator<=>(const LogPosition &, const LogPosition &) = default;
};

// An amount of text: its line breaks, bytes and UTF-16 units, and the bytes
// behind its last line break (all of them when it has none), which say where
// it ends.
struct LogExtent {
    std::int64_t lines = 0; // line breaks
    std::int64_t bytes = 0;
    std::int64_t utf16Units = 0;
    std::int64_t lastLineBytes = 0;

    // Where this text ends when it starts at `start`.
    LogPosition endFrom(LogPosition start) const
    {
        return lines == 0 ? LogPosition{start.line, start.byteColumn + bytes}
                          : LogPosition{start.line + lines, lastLineBytes};
    }
    friend bool operator==(const LogExtent &, const LogExtent &) = default;
};

// What one change of the log's text did, as every operation that changes it
// returns: an edit, an append, clear(), setCapacity().
//
// The change replaced the text `removed` that started at `at` by the text
// `inserted`; `at` and `utf16Offset` (the same place in UTF-16 units of the
// whole text) are in the text as it stood before the change. Then the
// capacity rule ran once and took `dropped.lines` whole lines, of
// `dropped.bytes` bytes and `dropped.utf16Units` units, from the front. A
// reader that keeps positions or counts applies the replacement first, then
// removes `dropped.lines` lines from the front; nothing else changed. For an
// append, `at` is the old end; for clear(), everything was removed; for
// setCapacity(), only lines were dropped.
//
// The counts are the store's own and exact: after the change the text has
// utf16Length() == before - removed.utf16Units + inserted.utf16Units -
// dropped.utf16Units, and the same for lines and bytes. The UTF-16 units of
// the characters outside the replaced stretch are as they were. So where an
// edge of an edit falls inside a character, or next to UTF-8 that is not well
// formed, so that bytes on either side of it join or part, the record widens
// to take in the characters that changed (at most three bytes at each edge):
// `removed` and `inserted` then hold those bytes too. Well-formed text edited
// at character boundaries, as the view edits it, never widens.
struct LogChange {
    LogPosition at;
    std::int64_t utf16Offset = 0;
    LogExtent removed;
    LogExtent inserted;
    LogExtent dropped;

    // The ends of the removed text (before the change) and of the inserted
    // text (after it, in the line numbers before the drop).
    LogPosition removedEnd() const { return removed.endFrom(at); }
    LogPosition insertedEnd() const { return inserted.endFrom(at); }

    // Where a place that stood at `p` before the change stands once the
    // replacement is made, in the line numbers before the drop: in front of
    // `at` (or at it) it stays, inside the removed text it goes behind the
    // inserted text, behind the removed text it moves along with its text.
    LogPosition afterReplacement(LogPosition p) const
    {
        if (p <= at)
            return p;
        const LogPosition removedTo = removedEnd();
        const LogPosition insertedTo = insertedEnd();
        if (p < removedTo)
            return insertedTo;
        if (p.line == removedTo.line)
            return {insertedTo.line, insertedTo.byteColumn + (p.byteColumn - removedTo.byteColumn)};
        return {p.line + inserted.lines - removed.lines, p.byteColumn};
    }
    // Where a place that stood at `p` after the replacement stands once the
    // dropped lines are gone: the start of the text if it was in them.
    LogPosition afterDrop(LogPosition p) const
    {
        if (p.line < dropped.lines)
            return LogPosition{};
        return {p.line - dropped.lines, p.byteColumn};
    }
    // Both: where a place that stood at `p` before the change stands after it.
    LogPosition moved(LogPosition p) const { return afterDrop(afterReplacement(p)); }
};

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
