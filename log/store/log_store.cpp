// SPDX-License-Identifier: MIT
#include "log/store/log_store.h"

#include "log/store/line_breaks.h"
#include "log/store/system_memory.h"
#include "log/store/utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Memory given back in larger amounts than this is freed on the disposer's
// thread: unmapping it here could take a millisecond or more.
constexpr std::size_t kDisposeBytes = std::size_t(4) << 20;

LogExtent extentOf(const ChunkCounts &counts)
{
    return LogExtent{counts.breaks, counts.bytes, counts.units, 0};
}

// The UTF-16 units of text that is to come in, which must be well formed.
std::int64_t unitsOfIncoming(std::string_view bytes)
{
    const std::int64_t units = wellFormedUtf16Length(bytes);
    if (units < 0)
        throw std::invalid_argument("LogStore: the text is not well-formed UTF-8");
    return units;
}

// Whether byte `at` of a well-formed text is inside a character.
bool insideCharacter(const ChunkText &text, std::size_t at)
{
    return at < text.bytes.size() && isUtf8Continuation(text.bytes.data()[at]);
}

} // namespace

std::size_t LogStore::defaultCapacity()
{
    constexpr std::size_t kLeast = std::size_t(256) << 20;
    return std::max(kLeast, physicalMemoryBytes() / 4);
}

LogStore::LogStore(std::size_t capacityBytes, std::size_t chunkBytes)
    : m_capacity(capacityBytes)
    , m_chunkBytes(std::max<std::size_t>(chunkBytes, 1))
    , m_codec(m_arena, m_chunkBytes)
    , m_open(m_chunkBytes)
    , m_cache(m_index, m_codec, m_arena, m_chunkBytes)
    , m_cutter(m_index, m_cache, m_open, m_codec, m_arena, m_chunkBytes)
{
}

LogStore::~LogStore() = default;

// ---- reads

LogStore::Place LogStore::placeOfLine(LineIndex lineIndex) const
{
    const std::int64_t line = lineIndex.index();
    const ChunkCounts &sealed = m_index.sums();
    if (line >= sealed.breaks)
        return Place{true, 0, std::size_t(line - sealed.breaks), sealed};
    const ChunkIndex::Place found = m_index.placeOfLine(line);
    return Place{false, found.chunk, std::size_t(line - found.before.breaks), found.before};
}

// Valid until the cache is trimmed: loading never takes a chunk out of it.
const ChunkText &LogStore::textOf(const Place &place) const
{
    return place.open ? m_open.text() : *m_cache.load(place.chunk);
}

LogPosition LogStore::clamp(LogPosition at) const
{
    if (at.line < LineIndex(0))
        return LogPosition{};
    if (at.line > lastLine()) {
        at.line = lastLine();
        at.byteColumn = ByteColumn(std::numeric_limits<std::int64_t>::max());
    }
    const Place place = placeOfLine(at.line);
    const ChunkText &text = textOf(place);
    const auto length = std::int64_t(text.lineEnd(place.line) - text.starts[place.line]);
    at.byteColumn = std::clamp(at.byteColumn, ByteColumn(0), ByteColumn(length));
    return at;
}

// The UTF-16 offset in the whole text of byte `at` of a chunk's text (a
// character start). A chunk of as many units as bytes holds no sequence of
// several bytes (nearly every chunk of a log: ASCII), so that any byte is its
// offset; otherwise this counts from the nearer end of the chunk.
std::int64_t LogStore::utf16OffsetIn(const Place &place, const ChunkText &text,
                                     std::size_t at) const
{
    const std::string_view bytes = text.bytes.view();
    const std::int64_t units = place.open ? m_open.utf16Units() : m_index[place.chunk].counts.units;
    if (units == std::int64_t(bytes.size()))
        return place.before.units + std::int64_t(at);
    if (at <= bytes.size() / 2)
        return place.before.units + ::utf16Length(bytes.substr(0, at));
    return place.before.units + units - ::utf16Length(bytes.substr(at));
}

LogLine LogStore::line(LineIndex line) const
{
    if (line < LineIndex(0) || line > lastLine())
        return {};
    const Place place = placeOfLine(line);
    if (place.open) {
        std::shared_ptr<const ChunkText> text = m_open.share();
        const std::string_view bytes = text->line(place.line);
        return LogLine(std::move(text), bytes);
    }
    std::shared_ptr<const ChunkText> text = m_cache.load(place.chunk);
    const std::string_view bytes = text->line(place.line);
    m_cache.trimUnchanged();
    return LogLine(std::move(text), bytes);
}

std::size_t LogStore::lineLength(LineIndex line) const
{
    if (line < LineIndex(0) || line > lastLine())
        return 0;
    const Place place = placeOfLine(line);
    const ChunkText &text = textOf(place);
    const std::size_t length = text.lineEnd(place.line) - text.starts[place.line];
    m_cache.trimUnchanged();
    return length;
}

Utf16Offset LogStore::utf16OffsetOfLine(LineIndex line) const
{
    const Place place = placeOfLine(std::clamp(line, LineIndex(0), lastLine()));
    const ChunkText &text = textOf(place);
    const std::int64_t offset = utf16OffsetIn(place, text, text.starts[place.line]);
    m_cache.trimUnchanged();
    return Utf16Offset(offset);
}

LineIndex LogStore::lineAtUtf16Offset(Utf16Offset at) const
{
    const std::int64_t offset = std::clamp<std::int64_t>(at.units(), 0, utf16Length());
    const ChunkCounts &sealed = m_index.sums();
    Place place{true, 0, 0, sealed};
    if (offset < sealed.units) {
        const ChunkIndex::Place found = m_index.placeOfUtf16Offset(offset);
        place = Place{false, found.chunk, 0, found.before};
    }
    const ChunkText &text = textOf(place);
    // The character that holds the offset; the line starting at or before
    // it holds the offset too (an offset on a break belongs to the line the
    // break ends).
    const std::size_t byte = utf8OffsetOfUnits(text.bytes.view(), offset - place.before.units);
    const std::size_t line = text.lineOfByte(byte);
    m_cache.trimUnchanged();
    return LineIndex(place.before.breaks + std::int64_t(line));
}

// ---- changes

LogChange LogStore::setCapacity(std::size_t bytes)
{
    LogChange change;
    change.before = totals();
    m_capacity = bytes;
    change.dropped = extentOf(finishEdit());
    return change;
}

LogChange LogStore::replace(LogPosition from, LogPosition to, std::string_view bytes)
{
    const std::int64_t insertedUnits = unitsOfIncoming(bytes);
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    const Place a = placeOfLine(from.line);
    const Place b = placeOfLine(to.line);
    const ChunkText &first = textOf(a);
    const ChunkText &last = textOf(b);
    const std::size_t p1 = first.starts[a.line] + std::size_t(from.byteColumn.bytes());
    const std::size_t p2 = last.starts[b.line] + std::size_t(to.byteColumn.bytes());
    if (insideCharacter(first, p1) || insideCharacter(last, p2))
        throw std::invalid_argument("LogStore: an edit starts or ends inside a character");
    const bool oneChunk = a.open == b.open && (a.open || a.chunk == b.chunk);
    const std::int64_t insertedBreaks = countLineBreaks(bytes);
    const auto size = std::int64_t(bytes.size());

    LogChange change;
    change.before = totals();
    change.at = from;
    change.utf16Offset = Utf16Offset(utf16OffsetIn(a, first, p1));
    change.removed.lines = to.line - from.line;
    change.removed.bytes = b.before.bytes + std::int64_t(p2) - a.before.bytes - std::int64_t(p1);
    change.removed.utf16Units = oneChunk ? ::utf16Length(first.bytes.view(p1, p2))
                                         : utf16OffsetIn(b, last, p2) - change.utf16Offset.units();
    change.removed.lastLineBytes =
        change.removed.lines == 0 ? change.removed.bytes : to.byteColumn.bytes();
    change.inserted =
        LogExtent{insertedBreaks, size, insertedUnits,
                  insertedBreaks == 0 ? size : size - std::int64_t(bytes.rfind('\n')) - 1};

    if (oneChunk && bytes.size() <= m_chunkBytes) {
        // Within one chunk, in place.
        if (from != to || !bytes.empty())
            replaceInChunk(a, textForChange(a), p1, p2, bytes, insertedBreaks,
                           insertedUnits - change.removed.utf16Units);
    } else {
        // Across chunks, or more text than a chunk: what is left of the
        // chunks at both ends and the new text are cut anew; the chunks
        // between go as they are.
        m_cutter.recut(a.open ? m_index.end() : a.chunk, b.open ? m_index.end() : b.chunk + 1,
                       b.open, {first.bytes.view(0, p1), bytes, last.bytes.view().substr(p2)});
    }
    change.dropped = extentOf(finishEdit());
    return change;
}

ChunkText &LogStore::textForChange(const Place &place)
{
    return place.open ? m_open.textForChange() : m_cache.loadForChange(place.chunk);
}

// Replaces text.bytes[from, to) by `bytes` (no more than a chunk) in place,
// then lets the chunk be sealed, split or joined as its size asks.
void LogStore::replaceInChunk(const Place &place, ChunkText &text, std::size_t from, std::size_t to,
                              std::string_view bytes, std::int64_t breaks, std::int64_t unitsAdded)
{
    const std::int64_t removedBreaks = text.replace(from, to, bytes, breaks);
    const auto grown = std::ptrdiff_t(bytes.size()) - std::ptrdiff_t(to - from);
    if (place.open) {
        m_open.addUnits(unitsAdded);
        m_cutter.sealFullOpen();
    } else {
        m_index.add(place.chunk, ChunkCounts{breaks - removedBreaks, grown, unitsAdded});
        m_cutter.afterEdit(place.chunk, text, grown);
    }
}

// Room for an append in the open chunk: when there is no memory for it,
// what holds no text goes first, and then it tries once more. The same for
// its line starts, and for a long text's chunks. (Inline: they are on the
// path of every append.)
inline char *LogStore::openRoom(std::size_t size)
{
    try {
        return m_open.room(size);
    } catch (const std::bad_alloc &) {
        releaseSpareMemory();
        return m_open.room(size);
    }
}

inline ChunkCounts LogStore::takeWritten(std::size_t bytes, std::int64_t units)
{
    try {
        return m_open.takeWritten(bytes, units);
    } catch (const std::bad_alloc &) {
        releaseSpareMemory();
        return m_open.takeWritten(bytes, units);
    }
}

LogChange LogStore::append(std::string_view bytes)
{
    const LogPosition at{lastLine(), ByteColumn(m_open.lastLineBytes())};
    const LogTotals before = totals();
    const std::int64_t units = unitsOfIncoming(bytes);
    ChunkCounts added;
    if (bytes.size() <= std::max<std::size_t>(m_chunkBytes, 4096)) {
        char *to = openRoom(bytes.size());
        if (!bytes.empty())
            std::memcpy(to, bytes.data(), bytes.size());
        added = takeWritten(bytes.size(), units);
        m_cutter.sealFullOpen();
    } else {
        added = appendLong(bytes);
    }
    return appended(at, before, added, finishAppend());
}

char *LogStore::beginAppend(std::size_t maxBytes)
{
    char *room = openRoom(maxBytes);
    m_reserved = maxBytes;
    return room;
}

LogChange LogStore::commitAppend(std::size_t bytes)
{
    bytes = std::min(bytes, std::exchange(m_reserved, 0));
    const LogPosition at{lastLine(), ByteColumn(m_open.lastLineBytes())};
    // The counts leave out what is written but not committed yet.
    const LogTotals before = totals();
    ChunkCounts added;
    if (bytes > 0) {
        const ChunkText &text = m_open.text();
        added = takeWritten(bytes, unitsOfIncoming({text.bytes.data() + text.bytes.size(), bytes}));
        m_cutter.sealFullOpen();
    }
    return appended(at, before, added, finishAppend());
}

// A long text is cut into chunks as it is read, never held twice.
ChunkCounts LogStore::appendLong(std::string_view bytes)
{
    const auto cut = [&] {
        return m_cutter.recut(m_index.end(), m_index.end(), true,
                              {m_open.text().bytes.view(), bytes});
    };
    try {
        return cut();
    } catch (const std::bad_alloc &) {
        releaseSpareMemory();
        return cut();
    }
}

// The record of an append, from where it started (the old end), the size
// of the text before it, what it added and what the capacity rule then
// dropped. (Built whole, field by field: it is on the path of every line.)
LogChange LogStore::appended(LogPosition at, const LogTotals &before, const ChunkCounts &added,
                             const ChunkCounts &gone) const
{
    return LogChange{at,
                     Utf16Offset(before.utf16Units),
                     LogExtent{},
                     LogExtent{added.breaks, added.bytes, added.units,
                               added.breaks == 0 ? added.bytes : m_open.lastLineBytes()},
                     extentOf(gone),
                     before};
}

LogChange LogStore::clear()
{
    struct Garbage {
        ChunkArena::Released slabs;
        ChunkIndex::Taken index;
        std::vector<std::shared_ptr<ChunkText>> cache;
    };
    LogChange change;
    change.before = totals();
    change.removed = LogExtent{lineCount() - 1, byteCount(), utf16Length(), m_open.lastLineBytes()};
    Garbage garbage;
    try {
        garbage.slabs = m_arena.releaseAll();
    } catch (const std::bad_alloc &) {
        // Chunk by chunk instead: their slabs go back with later changes.
        for (std::size_t i = m_index.begin(); i < m_index.end(); ++i)
            m_arena.release(m_index[i].blob);
    }
    garbage.index = m_index.take();
    garbage.cache = m_cache.take();
    if (garbage.slabs.bytes() + garbage.index.records.capacity() * sizeof(ChunkRecord) >=
        kDisposeBytes)
        m_disposer.dispose(std::move(garbage));
    m_open.clear();
    m_reserved = 0;
    m_codec.releaseScratch();
    return change;
}

// ---- the capacity rule, and what every change ends with

std::size_t LogStore::bytesAgainstCapacity() const
{
    return m_arena.liveBytes() + m_open.text().bytes.size() + m_cache.changedBytes() +
           m_index.liveCount() * ChunkIndex::kRecordBytes;
}

// Drops the oldest whole chunks while the text is beyond the capacity, and
// hands emptied slabs back; returns what went. Needs no memory.
ChunkCounts LogStore::applyCapacity() noexcept
{
    ChunkCounts gone;
    while (bytesAgainstCapacity() > m_capacity && m_index.liveCount() > 0) {
        const std::size_t oldest = m_index.begin();
        m_cache.forget(oldest, oldest + 1, 0);
        gone += m_index.oldest().counts;
        m_arena.release(m_index.oldest().blob);
        m_index.dropOldest();
    }
    m_dropped += gone.breaks;
    if (const std::size_t compacted = m_index.compact(); compacted > 0)
        m_cache.forget(0, 0, -std::ptrdiff_t(compacted));
    if (m_arena.hasReleased())
        handOverReleased();
    return gone;
}

// Nearly every append has nothing to do here: that much is checked before
// calling the rest.
ChunkCounts LogStore::finishAppend() noexcept
{
    if (bytesAgainstCapacity() <= m_capacity && !m_arena.hasReleased())
        return ChunkCounts{};
    return applyCapacity();
}

ChunkCounts LogStore::finishEdit() noexcept
{
    m_cache.trim();
    return applyCapacity();
}

// Gives back what holds no text: the cache's unchanged chunks, the spare
// buffers. For an append that found no memory, before it tries again.
void LogStore::releaseSpareMemory() noexcept
{
    m_cache.releaseUnchanged();
    m_codec.releaseScratch();
}

// Hands emptied slabs to the system, large amounts on the disposer's thread;
// without memory to do so they wait for the next time.
void LogStore::handOverReleased() noexcept
{
    try {
        ChunkArena::Released released = m_arena.takeReleased();
        if (released.bytes() >= kDisposeBytes)
            m_disposer.dispose(std::move(released));
    } catch (const std::bad_alloc &) {
    }
}

std::size_t LogStore::memoryUsed() const
{
    return m_arena.mappedBytes() + m_arena.bookkeepingBytes() + m_open.memoryUsed() +
           m_index.memoryUsed() + m_codec.memoryUsed() + m_cache.memoryUsed();
}
