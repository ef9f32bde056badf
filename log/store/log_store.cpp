// SPDX-License-Identifier: MIT
#include "log/store/log_store.h"

#include "log/store/allocation_gate.h"
#include "log/store/chunk_arena.h"
#include "log/store/count_tree.h"
#include "log/store/disposer.h"
#include "log/store/system_memory.h"
#include "log/store/text_buffer.h"
#include "log/store/utf8.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <vector>

namespace {

// Level 1 compresses cycle text 70-800 times at several hundred MB/s; higher
// levels gain under 1 % on it and cost two to ten times the time.
constexpr int kLevel = 1;
// The cache of decompressed chunks: at most this many, and no more bytes than
// kCacheBytes unless that would leave fewer than kCacheKeep (a chunk holding
// one very long line may be far larger than the bound).
constexpr std::size_t kCacheEntries = 8;
constexpr std::size_t kCacheKeep = 2;
constexpr std::size_t kCacheBytes = std::size_t(4) << 20;
// Memory given back in larger amounts than this is freed on the disposer's
// thread: unmapping it here could take a millisecond or more.
constexpr std::size_t kDisposeBytes = std::size_t(4) << 20;

using Starts = std::vector<std::size_t>;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "LogStore: %s\n", what);
    std::abort();
}

// The bytes of a word that are line breaks, as their high bits (exact: no
// false hits next to a real one), the first byte's lowest.
inline std::uint64_t breakBits(const char *at)
{
    constexpr std::uint64_t kBreaks = 0x0A0A0A0A0A0A0A0Aull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    std::uint64_t x;
    std::memcpy(&x, at, 8);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    x ^= kBreaks;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Calls found(i) for each i in [from, to) where text[i] is a line break, in
// order. Lines are short (a few dozen bytes), so a word at a time beats a
// call of memchr for each.
template<typename Found>
void forEachBreak(const char *text, std::size_t from, std::size_t to, Found &&found)
{
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        for (std::uint64_t bits = breakBits(text + i); bits != 0; bits &= bits - 1)
            found(i + std::size_t(__builtin_ctzll(bits)) / 8);
    }
    for (; i < to; ++i) {
        if (text[i] == '\n')
            found(i);
    }
}

// Appends to `starts` the start of each line that follows a break in
// text[from, to).
void scanBreaks(const char *text, std::size_t from, std::size_t to, Starts &starts)
{
    forEachBreak(text, from, to, [&](std::size_t at) { starts.push_back(at + 1); });
}

std::int64_t countBreaks(std::string_view bytes)
{
    std::int64_t count = 0;
    forEachBreak(bytes.data(), 0, bytes.size(), [&](std::size_t) { ++count; });
    return count;
}

ChunkCounts countsOf(std::string_view bytes)
{
    return ChunkCounts{countBreaks(bytes), std::int64_t(bytes.size()), utf16Length(bytes)};
}

// The units of a text are not always those of its parts: bytes written next
// to a broken sequence may complete it, or break a whole one. An edit of
// text[from, to) changes only the units of the few bytes around it up to the
// nearest cuts (log/store/utf8.h); this is that span before the edit, and
// unitsAfter() counts it again after.
struct EditSpan {
    std::size_t from = 0;
    std::size_t to = 0;
    std::int64_t units = 0;

    EditSpan(std::string_view text, std::size_t editFrom, std::size_t editTo)
        : from(utf8CutBefore(text, editFrom))
        , to(utf8CutAfter(text, editTo))
        , units(utf16Length(text.substr(from, to - from)))
    {
    }
    // The change of units once the edit made the text `grown` bytes longer.
    std::int64_t unitsAfter(std::string_view text, std::ptrdiff_t grown) const
    {
        return utf16Length(text.substr(from, std::size_t(std::ptrdiff_t(to) + grown) - from)) -
               units;
    }
};

// Gives back the memory of a line-start list that once held far more (never
// fails: without memory for the smaller copy it keeps the list as it is).
void trimStarts(Starts &starts) noexcept
{
    if (starts.capacity() > 65536 && starts.size() < starts.capacity() / 4) {
        try {
            Starts(starts).swap(starts);
        } catch (const std::bad_alloc &) {
        }
    }
}

// Room for `extra` more elements, growing geometrically, so that the pushes
// or inserts that follow cannot fail.
template<typename Vector> void reserveMore(Vector &vector, std::size_t extra)
{
    if (vector.capacity() - vector.size() < extra)
        vector.reserve(std::max(vector.size() + extra, 2 * vector.capacity()));
}

// A step that only arranges the text (sealing, compressing, cutting chunks
// anew): each is all or nothing, and when memory is short it waits for a
// later operation rather than fail the one that has already changed the text.
template<typename Step> void tidy(Step &&step) noexcept
{
    try {
        step();
    } catch (const std::bad_alloc &) {
    }
}

// memcpy, for views that may be empty and then have no data at all.
inline void copyBytes(char *to, const char *from, std::size_t size)
{
    if (size > 0)
        std::memcpy(to, from, size);
}

LogExtent extentOf(const ChunkCounts &counts)
{
    return LogExtent{counts.breaks, counts.bytes, counts.units, 0};
}

} // namespace

// The text of one chunk, decompressed.
struct Plain {
    TextBuffer text;
    Starts starts{0};      // 0, then one past every line break
    std::size_t chunk = 0; // the chunk it belongs to, while cached
    std::uint64_t lastUse = 0;
    bool dirty = false; // changed since decompressed: its chunk holds no blob

    void reset()
    {
        text.clear();
        starts.assign(1, 0);
        dirty = false;
    }
    std::size_t lineEnd(std::size_t line) const
    {
        return line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
    }
    std::size_t memory() const { return text.capacity() + starts.capacity() * sizeof(std::size_t); }
};

// A sealed chunk: whole lines, the last one ending in a break.
struct Chunk {
    ChunkArena::Blob blob;  // the compressed text, unless `plain` holds changes
    Plain *plain = nullptr; // the text while it is in the cache
    ChunkCounts counts;
};

struct LogStore::Impl {
    // Where a line is: in the open chunk or in a sealed one, which line of it,
    // and what the text holds before that chunk.
    struct Place {
        bool open = false;
        std::size_t chunk = 0;
        std::size_t line = 0;
        ChunkCounts before;
    };

    std::size_t capacity;
    const std::size_t chunkBytes;

    // Sealed chunks in order. The first `head` of them were dropped by the
    // capacity rule: their records stay until enough pile up to compact, so
    // that dropping does not rewrite the index. `base` sums them.
    std::vector<Chunk> chunks;
    std::size_t head = 0;
    ChunkCounts base;
    CountTree tree;
    ChunkCounts sealed; // sums the live sealed chunks

    // The last chunk, always plain: appends go here.
    Plain open;
    std::int64_t openUnits = 0;
    std::size_t reserved = 0; // room handed out by beginAppend

    std::vector<std::unique_ptr<Plain>> cache;
    std::unique_ptr<Plain> spare;
    std::uint64_t clock = 0;
    std::size_t dirtyBytes = 0;

    Disposer disposer;
    ChunkArena arena;
    ZSTD_CCtx *cctx = nullptr;
    ZSTD_DCtx *dctx = nullptr;
    TextBuffer scratch;

    std::int64_t dropped = 0;

    Impl(std::size_t capacityBytes, std::size_t chunkSize)
        : capacity(capacityBytes)
        , chunkBytes(std::max<std::size_t>(chunkSize, 1))
    {
        cctx = ZSTD_createCCtx();
        dctx = ZSTD_createDCtx();
        if (!cctx || !dctx) {
            ZSTD_freeCCtx(cctx);
            ZSTD_freeDCtx(dctx);
            throw std::bad_alloc();
        }
        open.text.room(openReserve());
    }
    ~Impl()
    {
        ZSTD_freeCCtx(cctx);
        ZSTD_freeDCtx(dctx);
    }

    std::size_t openReserve() const
    {
        return std::min<std::size_t>(2 * chunkBytes, 1 << 20) + 4096;
    }

    std::int64_t openBreaks() const { return std::int64_t(open.starts.size()) - 1; }
    std::int64_t lineCount() const { return sealed.breaks + openBreaks() + 1; }
    std::int64_t byteCount() const { return sealed.bytes + std::int64_t(open.text.size()); }
    std::int64_t unitCount() const { return sealed.units + openUnits; }
    // What the capacity rule counts: the compressed chunks, the text not
    // compressed (the open chunk, changed chunks) and each chunk's records in
    // the index, which for very repetitive text weigh as much as its bytes.
    std::size_t held() const
    {
        return arena.liveBytes() + open.text.size() + dirtyBytes +
               (chunks.size() - head) * (sizeof(Chunk) + sizeof(ChunkCounts));
    }

    // ---- compression

    ChunkArena::Blob compress(std::string_view text)
    {
        const std::size_t bound = ZSTD_compressBound(text.size());
        char *to = scratch.room(bound);
        // zstd allocates its work space as it needs it, through malloc.
        AllocationGate::check();
        const std::size_t size =
            ZSTD_compressCCtx(cctx, to, bound, text.data(), text.size(), kLevel);
        if (ZSTD_isError(size))
            throw std::bad_alloc(); // zstd fails only for want of memory here
        const ChunkArena::Blob blob = arena.store(to, size);
        scratch.shrinkTo(ZSTD_compressBound(chunkBytes));
        return blob;
    }

    // Chunks compressed for a change that is not made yet: if it fails
    // before they are put in place, their blobs go back to the arena.
    class PendingChunks {
    public:
        explicit PendingChunks(ChunkArena &arena)
            : m_arena(arena)
        {
        }
        PendingChunks(const PendingChunks &) = delete;
        PendingChunks &operator=(const PendingChunks &) = delete;
        ~PendingChunks()
        {
            for (Chunk &chunk : m_chunks)
                m_arena.release(chunk.blob);
        }

        void add(Impl &store, std::string_view text, const ChunkCounts &counts)
        {
            reserveMore(m_chunks, 1);
            Chunk chunk;
            chunk.blob = store.compress(text);
            chunk.counts = counts;
            m_chunks.push_back(chunk);
        }
        const std::vector<Chunk> &chunks() const { return m_chunks; }
        // They are in place now: the text owns their blobs.
        void placed() { m_chunks.clear(); }

    private:
        ChunkArena &m_arena;
        std::vector<Chunk> m_chunks;
    };

    std::unique_ptr<Plain> freshPlain()
    {
        std::unique_ptr<Plain> plain = spare ? std::move(spare) : std::make_unique<Plain>();
        plain->reset();
        return plain;
    }

    void recycle(std::unique_ptr<Plain> plain) noexcept
    {
        if (!spare && plain->text.capacity() <= 4 * chunkBytes + 8192) {
            plain->reset();
            trimStarts(plain->starts);
            spare = std::move(plain);
        }
    }

    // ---- the cache

    // The chunk's text, decompressed into the cache if it is not there.
    // Either it is there afterwards, or this throws std::bad_alloc and
    // nothing changed.
    Plain &load(std::size_t index)
    {
        Chunk &chunk = chunks[index];
        if (!chunk.plain) {
            reserveMore(cache, 1);
            std::unique_ptr<Plain> plain = freshPlain();
            const std::size_t size = std::size_t(chunk.counts.bytes);
            // Room to type into without moving a long chunk to a new place.
            char *to = plain->text.room(size + 4096);
            const std::size_t got =
                ZSTD_decompressDCtx(dctx, to, size, chunk.blob.data, chunk.blob.size);
            if (ZSTD_isError(got) && ZSTD_getErrorCode(got) == ZSTD_error_memory_allocation)
                throw std::bad_alloc();
            if (ZSTD_isError(got) || got != size)
                fail("a compressed chunk does not decompress to its size");
            plain->text.setSize(size);
            scanBreaks(to, 0, size, plain->starts);
            plain->chunk = index;
            chunk.plain = plain.get();
            cache.push_back(std::move(plain));
        }
        chunk.plain->lastUse = ++clock;
        return *chunk.plain;
    }

    // The same, for a change: the chunk's text is no longer its blob's. (If
    // the change then fails, the text is the same, only held plain.)
    Plain &loadForEdit(std::size_t index)
    {
        Plain &plain = load(index);
        if (!plain.dirty) {
            plain.dirty = true;
            arena.release(chunks[index].blob);
        }
        return plain;
    }

    Plain &plainAt(const Place &place, bool forEdit)
    {
        if (place.open)
            return open;
        return forEdit ? loadForEdit(place.chunk) : load(place.chunk);
    }

    std::unique_ptr<Plain> takeFromCache(Plain *plain) noexcept
    {
        const auto it = std::find_if(cache.begin(), cache.end(),
                                     [plain](const auto &entry) { return entry.get() == plain; });
        std::unique_ptr<Plain> taken = std::move(*it);
        cache.erase(it);
        return taken;
    }

    // Leaves the cache within its bounds, keeping the most recently used. A
    // changed chunk is compressed before it leaves; when that cannot be done
    // for want of memory, it stays, and so do the newer ones.
    void trimCache() noexcept
    {
        std::size_t bytes = 0;
        for (const auto &entry : cache)
            bytes += entry->text.size();
        while (cache.size() > kCacheEntries || (bytes > kCacheBytes && cache.size() > kCacheKeep)) {
            const auto oldest =
                std::min_element(cache.begin(), cache.end(), [](const auto &a, const auto &b) {
                    return a->lastUse < b->lastUse;
                });
            Plain &plain = **oldest;
            Chunk &chunk = chunks[plain.chunk];
            if (plain.dirty) {
                try {
                    chunk.blob = compress(plain.text.view());
                } catch (const std::bad_alloc &) {
                    break;
                }
                plain.dirty = false;
            }
            bytes -= plain.text.size();
            chunk.plain = nullptr;
            std::unique_ptr<Plain> taken = std::move(*oldest);
            cache.erase(oldest);
            recycle(std::move(taken));
        }
        dirtyBytes = 0;
        for (const auto &entry : cache) {
            if (entry->dirty)
                dirtyBytes += entry->text.size();
        }
    }

    // Gives back what holds no text: the cache's unchanged chunks, the spare
    // buffers. For an append that found no memory, before it tries again.
    void releaseSpareMemory() noexcept
    {
        for (auto it = cache.begin(); it != cache.end();) {
            if ((*it)->dirty) {
                ++it;
                continue;
            }
            chunks[(*it)->chunk].plain = nullptr;
            it = cache.erase(it);
        }
        spare.reset();
        scratch.shrinkTo(0);
    }

    // ---- finding lines and characters

    Place placeOfLine(std::int64_t line) const
    {
        if (line >= sealed.breaks)
            return Place{true, 0, std::size_t(line - sealed.breaks), sealed};
        const CountTree::Found found = tree.find(line + base.breaks, &ChunkCounts::breaks);
        return Place{false, found.count, std::size_t(line + base.breaks - found.before.breaks),
                     found.before - base};
    }

    std::int64_t lineLength(const Place &place)
    {
        const Plain &plain = plainAt(place, false);
        return std::int64_t(plain.lineEnd(place.line) - plain.starts[place.line]);
    }

    LogPosition clamp(LogPosition at)
    {
        if (at.line < 0)
            return LogPosition{0, 0};
        if (at.line >= lineCount()) {
            at.line = lineCount() - 1;
            at.byteColumn = std::numeric_limits<std::int64_t>::max();
        }
        at.byteColumn =
            std::clamp<std::int64_t>(at.byteColumn, 0, lineLength(placeOfLine(at.line)));
        return at;
    }

    // The UTF-16 offset in the whole text of byte `at` of a chunk's text (a
    // character start). A chunk of as many units as bytes holds no sequence
    // of several bytes (nearly every chunk of a log: ASCII), so that any byte
    // is its offset; otherwise this counts from the nearer end of the chunk.
    std::int64_t utf16OffsetIn(const Place &place, const Plain &plain, std::size_t at) const
    {
        const std::string_view text = plain.text.view();
        const std::int64_t chunkUnits = place.open ? openUnits : chunks[place.chunk].counts.units;
        if (chunkUnits == std::int64_t(text.size()))
            return place.before.units + std::int64_t(at);
        if (at <= text.size() / 2)
            return place.before.units + ::utf16Length(text.substr(0, at));
        return place.before.units + chunkUnits - ::utf16Length(text.substr(at));
    }

    // ---- changes of counts and of the chunk list

    void grow(const Place &place, const ChunkCounts &delta)
    {
        if (place.open) {
            openUnits += delta.units;
            return;
        }
        chunks[place.chunk].counts += delta;
        tree.add(place.chunk, delta);
        sealed += delta;
    }

    // Seals the open chunk's leading lines while it holds a full chunk: each
    // sealed chunk ends with the line that reaches chunkBytes. All of them or,
    // when memory is short, none.
    void sealFullOpen()
    {
        PendingChunks pieces(arena);
        std::size_t from = 0;
        std::size_t first = 0; // index in open.starts of `from`
        std::int64_t units = 0;
        for (;;) {
            const auto next = std::lower_bound(open.starts.begin() + std::ptrdiff_t(first) + 1,
                                               open.starts.end(), from + chunkBytes);
            if (next == open.starts.end())
                break;
            const std::size_t to = *next;
            const std::size_t last = std::size_t(next - open.starts.begin());
            const std::string_view piece = open.text.view(from, to);
            const ChunkCounts counts{std::int64_t(last - first), std::int64_t(to - from),
                                     ::utf16Length(piece)};
            pieces.add(*this, piece, counts);
            units += counts.units;
            from = to;
            first = last;
        }
        if (from == 0)
            return;
        reserveMore(chunks, pieces.chunks().size());
        tree.reserve(chunks.size() + pieces.chunks().size());
        // Nothing fails from here on.
        for (const Chunk &chunk : pieces.chunks()) {
            chunks.push_back(chunk);
            tree.push(chunk.counts);
            sealed += chunk.counts;
        }
        pieces.placed();
        open.text.erase(0, from);
        open.starts.erase(open.starts.begin(), open.starts.begin() + std::ptrdiff_t(first));
        for (std::size_t &start : open.starts)
            start -= from;
        openUnits -= units;
        open.text.shrinkTo(openReserve());
        trimStarts(open.starts);
    }

    // Cuts a text into sealed chunks of whole lines, each ending with the line
    // that reaches chunkBytes; the rest either becomes the open chunk's text
    // or, with no open chunk involved, joins the last chunk when it would
    // otherwise be small.
    class Builder {
    public:
        Builder(Impl &store, bool withOpen, std::size_t total)
            : m_store(store)
            , m_withOpen(withOpen)
            , m_remaining(total)
            , m_chunks(store.arena)
        {
        }

        void feed(std::string_view part)
        {
            const std::size_t target = m_store.chunkBytes;
            while (!part.empty()) {
                if (m_piece.size() + 1 < target) {
                    const std::size_t take = std::min(target - 1 - m_piece.size(), part.size());
                    put(part.substr(0, take));
                    part.remove_prefix(take);
                    continue;
                }
                const void *hit = std::memchr(part.data(), '\n', part.size());
                if (!hit) {
                    put(part);
                    break;
                }
                const std::size_t take =
                    std::size_t(static_cast<const char *>(hit) - part.data()) + 1;
                put(part.substr(0, take));
                part.remove_prefix(take);
                if (!m_withOpen && m_remaining < target / 2 &&
                    m_piece.size() + m_remaining <= 2 * target)
                    continue;
                emit();
            }
        }

        PendingChunks &chunks() { return m_chunks; }
        // What is left over for the open chunk (only with withOpen).
        TextBuffer &rest() { return m_piece; }

        void finish()
        {
            if (!m_withOpen && !m_piece.empty())
                emit();
        }

    private:
        void put(std::string_view bytes)
        {
            m_piece.append(bytes);
            m_remaining -= bytes.size();
        }
        void emit()
        {
            m_chunks.add(m_store, m_piece.view(), countsOf(m_piece.view()));
            m_piece.clear();
        }

        Impl &m_store;
        bool m_withOpen;
        std::size_t m_remaining;
        TextBuffer m_piece;
        PendingChunks m_chunks;
    };

    // Replaces the sealed chunks [first, last), and the open chunk's text when
    // `withOpen`, by `parts` (views that may point into those chunks), cut
    // into chunks anew; returns how the counts of the text changed. All of it
    // or, when memory is short, nothing.
    ChunkCounts rewrite(std::size_t first, std::size_t last, bool withOpen,
                        std::initializer_list<std::string_view> parts)
    {
        std::size_t total = 0;
        for (const std::string_view part : parts)
            total += part.size();
        Builder builder(*this, withOpen, total);
        for (const std::string_view part : parts)
            builder.feed(part);
        builder.finish();
        const std::vector<Chunk> &pieces = builder.chunks().chunks();

        // The memory of the new arrangement, before anything changes.
        const std::size_t newSize = chunks.size() - (last - first) + pieces.size();
        if (newSize > chunks.size())
            reserveMore(chunks, newSize - chunks.size());
        tree.reserve(newSize);
        Starts openStarts;
        std::int64_t openUnitsAfter = 0;
        if (withOpen) {
            openStarts.push_back(0);
            scanBreaks(builder.rest().data(), 0, builder.rest().size(), openStarts);
            openUnitsAfter = ::utf16Length(builder.rest().view());
        }

        // Nothing fails from here on.
        ChunkCounts change;
        for (std::size_t i = first; i < last; ++i) {
            Chunk &chunk = chunks[i];
            if (chunk.plain)
                recycle(takeFromCache(chunk.plain));
            arena.release(chunk.blob);
            change -= chunk.counts;
        }
        for (const Chunk &piece : pieces)
            change += piece.counts;
        const std::ptrdiff_t shift = std::ptrdiff_t(pieces.size()) - std::ptrdiff_t(last - first);
        if (shift != 0) {
            for (const auto &entry : cache) {
                if (entry->chunk >= last)
                    entry->chunk = std::size_t(std::ptrdiff_t(entry->chunk) + shift);
            }
        }
        const bool atEnd = first == chunks.size();
        const auto at = chunks.begin() + std::ptrdiff_t(first);
        const std::size_t common = std::min(pieces.size(), last - first);
        std::copy(pieces.begin(), pieces.begin() + std::ptrdiff_t(common), at);
        if (pieces.size() > common)
            chunks.insert(at + std::ptrdiff_t(common), pieces.begin() + std::ptrdiff_t(common),
                          pieces.end());
        else
            chunks.erase(at + std::ptrdiff_t(common), chunks.begin() + std::ptrdiff_t(last));
        if (atEnd) {
            // Only new chunks at the end: the index grows, as by sealing.
            for (const Chunk &piece : pieces)
                tree.push(piece.counts);
        } else {
            tree.rebuild(chunks, [](const Chunk &chunk) { return chunk.counts; });
        }
        builder.chunks().placed();
        sealed += change;

        if (withOpen) {
            change -= ChunkCounts{openBreaks(), std::int64_t(open.text.size()), openUnits};
            open.text = std::move(builder.rest());
            open.starts.swap(openStarts);
            openUnits = openUnitsAfter;
            change += ChunkCounts{openBreaks(), std::int64_t(open.text.size()), openUnits};
            trimStarts(open.starts);
        }
        return change;
    }

    // Whether a sealed chunk has a line break to cut it at (one that is
    // chunkBytes or more into it and not its last). A chunk that is one long
    // line has none, and cutting it anew would only cost its size each edit.
    bool canCut(const Plain &plain) const
    {
        const auto at = std::lower_bound(plain.starts.begin(), plain.starts.end(), chunkBytes);
        return at != plain.starts.end() && *at < plain.text.size();
    }

    // Joins a small sealed chunk with a neighbour when both fit in one.
    void mergeSmall(std::size_t index)
    {
        const std::size_t size = std::size_t(chunks[index].counts.bytes);
        if (size >= chunkBytes / 4)
            return;
        if (index + 1 < chunks.size()) {
            if (size + std::size_t(chunks[index + 1].counts.bytes) <= chunkBytes) {
                const std::string_view a = load(index).text.view();
                const std::string_view b = load(index + 1).text.view();
                rewrite(index, index + 2, false, {a, b});
                return;
            }
        } else if (size + open.text.size() <= chunkBytes) {
            rewrite(index, index + 1, true, {load(index).text.view(), open.text.view()});
            return;
        }
        if (index > head && std::size_t(chunks[index - 1].counts.bytes) + size <= chunkBytes) {
            const std::string_view a = load(index - 1).text.view();
            const std::string_view b = load(index).text.view();
            rewrite(index - 1, index + 1, false, {a, b});
        }
    }

    // ---- capacity

    // The capacity rule: drops the oldest whole chunks while the text is
    // beyond the capacity; returns what went. Needs no memory.
    ChunkCounts dropOldest() noexcept
    {
        ChunkCounts gone;
        while (held() > capacity && head < chunks.size()) {
            Chunk &chunk = chunks[head];
            if (chunk.plain) {
                std::unique_ptr<Plain> plain = takeFromCache(chunk.plain);
                if (plain->dirty)
                    dirtyBytes -= plain->text.size();
                recycle(std::move(plain));
                chunk.plain = nullptr;
            }
            arena.release(chunk.blob);
            base += chunk.counts;
            sealed -= chunk.counts;
            gone += chunk.counts;
            ++head;
        }
        dropped += gone.breaks;
        if (head > 0 && 2 * head >= chunks.size()) {
            // Fewer records than before: neither moving them nor building
            // the index anew in the room it has needs memory.
            chunks.erase(chunks.begin(), chunks.begin() + std::ptrdiff_t(head));
            for (const auto &entry : cache)
                entry->chunk -= head;
            tree.rebuild(chunks, [](const Chunk &chunk) { return chunk.counts; });
            head = 0;
            base = ChunkCounts{};
        }
        return gone;
    }

    void returnReleased() noexcept
    {
        if (arena.hasReleased())
            handOverReleased();
    }

    // Hands emptied slabs to the system, large amounts on the disposer's
    // thread; without memory to do so they wait for the next time.
    void handOverReleased() noexcept
    {
        try {
            ChunkArena::Released released = arena.takeReleased();
            if (released.bytes() >= kDisposeBytes)
                disposer.dispose(std::move(released));
        } catch (const std::bad_alloc &) {
        }
    }

    // What every change ends with, once its text is in place: the capacity
    // rule, and emptied slabs handed back. Returns what the rule dropped.
    // Needs no memory. (Nearly every append has nothing to do here: that
    // much is checked before calling the rest.)
    ChunkCounts finishAppend() noexcept
    {
        if (held() <= capacity && !arena.hasReleased())
            return ChunkCounts{};
        return applyCapacity();
    }

    ChunkCounts applyCapacity() noexcept
    {
        ChunkCounts gone;
        if (held() > capacity)
            gone = dropOldest();
        returnReleased();
        return gone;
    }

    void finishRead() noexcept
    {
        trimCache();
        returnReleased();
    }

    ChunkCounts finishEdit() noexcept
    {
        trimCache();
        return applyCapacity();
    }

    // ---- the change record

    // What replacing [p1, p2) by `bytes` does, p1 in `first`'s text at
    // `from` and p2 in `last`'s text at `to` (the same text for an edit
    // within one chunk), as the text stands before; the units of the inserted
    // text are left for the caller, who learns them as the text changes. The
    // edges widen where characters join or part across them.
    struct EditEnds {
        const Place &place;
        const Plain &plain;
        std::size_t at; // byte in plain's text
        LogPosition position;
    };
    LogChange describeEdit(const EditEnds &a, const EditEnds &b, std::string_view bytes,
                           std::int64_t insertedBreaks) const
    {
        const std::string_view first = a.plain.text.view();
        const std::string_view last = b.plain.text.view();
        const std::size_t p1 = a.at;
        const std::size_t p2 = b.at;
        const auto near = [](std::string_view text, std::size_t from, std::size_t to) {
            return text.substr(from, to - from);
        };
        const std::string_view front = near(first, p1 - std::min<std::size_t>(p1, 3), p1);
        const std::string_view behind = near(last, p2, std::min(p2 + 3, last.size()));

        std::size_t widenFront = 0;
        if (!front.empty() && static_cast<unsigned char>(front.back()) >= 0x80) {
            char newBehind[3];
            const std::size_t fromBytes = std::min<std::size_t>(bytes.size(), 3);
            const std::size_t fromLast = std::min(3 - fromBytes, behind.size());
            copyBytes(newBehind, bytes.data(), fromBytes);
            copyBytes(newBehind + fromBytes, behind.data(), fromLast);
            widenFront = utf8EditWidensFront(front, near(first, p1, std::min(p1 + 3, first.size())),
                                             std::string_view(newBehind, fromBytes + fromLast));
        }
        std::size_t widenBack = 0;
        if (!behind.empty() && isUtf8Continuation(behind.front())) {
            char newBefore[3];
            const std::size_t fromBytes = std::min<std::size_t>(bytes.size(), 3);
            const std::size_t fromFront = std::min(3 - fromBytes, front.size());
            copyBytes(newBefore, front.data() + front.size() - fromFront, fromFront);
            copyBytes(newBefore + fromFront, bytes.data() + bytes.size() - fromBytes, fromBytes);
            widenBack =
                utf8EditWidensBack(near(last, p2 - std::min<std::size_t>(p2, 3), p2),
                                   std::string_view(newBefore, fromFront + fromBytes), behind);
        }

        LogChange change;
        const std::size_t from = p1 - widenFront;
        const std::size_t to = p2 + widenBack;
        change.at = LogPosition{a.position.line, a.position.byteColumn - std::int64_t(widenFront)};
        change.utf16Offset = utf16OffsetIn(a.place, a.plain, from);
        if (&a.plain == &b.plain) {
            change.removed.bytes = std::int64_t(to - from);
            change.removed.utf16Units = ::utf16Length(near(first, from, to));
        } else {
            change.removed.bytes =
                b.place.before.bytes + std::int64_t(to) - a.place.before.bytes - std::int64_t(from);
            change.removed.utf16Units = utf16OffsetIn(b.place, b.plain, to) - change.utf16Offset;
        }
        change.removed.lines = b.position.line - a.position.line;
        change.removed.lastLineBytes = change.removed.lines == 0
                                           ? change.removed.bytes
                                           : b.position.byteColumn + std::int64_t(widenBack);
        change.inserted.lines = insertedBreaks;
        change.inserted.bytes = std::int64_t(widenFront + bytes.size() + widenBack);
        change.inserted.lastLineBytes =
            insertedBreaks == 0 ? change.inserted.bytes
                                : std::int64_t(bytes.size() - bytes.rfind('\n') - 1 + widenBack);
        return change;
    }

    // ---- operations

    // Counts `size` bytes written into the open chunk's room as part of its
    // text; returns their line breaks and UTF-16 units. Either all of it or,
    // when the line starts cannot grow, nothing.
    ChunkCounts commitOpen(std::size_t size)
    {
        const std::size_t old = open.text.size();
        const std::size_t oldLines = open.starts.size();
        try {
            scanBreaks(open.text.data(), old, old + size, open.starts);
        } catch (const std::bad_alloc &) {
            open.starts.resize(oldLines);
            releaseSpareMemory();
            try {
                scanBreaks(open.text.data(), old, old + size, open.starts);
            } catch (const std::bad_alloc &) {
                open.starts.resize(oldLines);
                throw;
            }
        }
        open.text.setSize(old + size);
        // Text that ends in ASCII or a line break, as lines do, counts apart
        // from what follows; a broken sequence at its end may be completed.
        std::int64_t units;
        if (old == 0 || static_cast<unsigned char>(open.text.data()[old - 1]) < 0x80) {
            units = ::utf16Length(open.text.view(old, old + size));
        } else {
            const EditSpan span(open.text.view(0, old), old, old);
            units = span.unitsAfter(open.text.view(), std::ptrdiff_t(size));
        }
        openUnits += units;
        return ChunkCounts{std::int64_t(open.starts.size() - oldLines), std::int64_t(size), units};
    }

    // Room for an append in the open chunk: when there is no memory for it,
    // what holds no text goes first, and then it tries once more.
    char *openRoom(std::size_t size)
    {
        try {
            return open.text.room(size);
        } catch (const std::bad_alloc &) {
            releaseSpareMemory();
            return open.text.room(size);
        }
    }

    // Where an append starts: the old end, moved back over the bytes of a
    // sequence the text ends with that the new bytes complete.
    struct AppendStart {
        LogPosition at;
        std::int64_t utf16Offset;
        std::int64_t widenBytes;
        std::int64_t widenUnits;
    };
    // `bytes` need only hold the first three bytes to be appended.
    AppendStart describeAppend(std::string_view bytes) const
    {
        const std::size_t size = open.text.size();
        const AppendStart start{
            LogPosition{lineCount() - 1, std::int64_t(size - open.starts.back())}, unitCount(), 0,
            0};
        if (size > open.starts.back() &&
            static_cast<unsigned char>(open.text.data()[size - 1]) >= 0x80)
            return widenedAppend(start, bytes);
        return start;
    }
    // The new bytes may complete a sequence the text ends with.
    AppendStart widenedAppend(AppendStart start, std::string_view bytes) const
    {
        const std::string_view text = open.text.view();
        const std::size_t lastLine = open.starts.back();
        const std::size_t widen = utf8EditWidensFront(
            text.substr(text.size() - std::min<std::size_t>(text.size() - lastLine, 3)), {},
            bytes.substr(0, 3));
        start.widenBytes = std::int64_t(widen);
        start.widenUnits = ::utf16Length(text.substr(text.size() - widen));
        start.at.byteColumn -= start.widenBytes;
        start.utf16Offset -= start.widenUnits;
        return start;
    }

    // The record of an append, from where it started, what it added and what
    // the capacity rule then dropped. (Built whole, field by field: it is on
    // the path of every line.)
    LogChange appended(const AppendStart &start, const ChunkCounts &added,
                       const ChunkCounts &gone) const
    {
        const std::int64_t insertedBytes = start.widenBytes + added.bytes;
        return LogChange{start.at,
                         start.utf16Offset,
                         LogExtent{0, start.widenBytes, start.widenUnits, start.widenBytes},
                         LogExtent{added.breaks, insertedBytes, start.widenUnits + added.units,
                                   added.breaks == 0
                                       ? insertedBytes
                                       : std::int64_t(open.text.size() - open.starts.back())},
                         extentOf(gone),
                         LogTotals{}};
    }

    // Seals the open chunk once it is full; it waits when memory is short.
    void sealWhenFull() noexcept
    {
        if (open.text.size() >= chunkBytes)
            tidy([this] { sealFullOpen(); });
    }

    LogChange append(std::string_view bytes)
    {
        const AppendStart start = describeAppend(bytes);
        ChunkCounts added;
        if (bytes.size() <= std::max<std::size_t>(chunkBytes, 4096)) {
            copyBytes(openRoom(bytes.size()), bytes.data(), bytes.size());
            added = commitOpen(bytes.size());
            sealWhenFull();
        } else {
            added = appendLong(bytes);
        }
        return appended(start, added, finishAppend());
    }

    // A long text is cut into chunks as it is read, never held twice.
    ChunkCounts appendLong(std::string_view bytes)
    {
        const auto cut = [&] {
            return rewrite(chunks.size(), chunks.size(), true, {open.text.view(), bytes});
        };
        try {
            return cut();
        } catch (const std::bad_alloc &) {
            releaseSpareMemory();
            return cut();
        }
    }

    char *beginAppend(std::size_t maxBytes)
    {
        char *room = openRoom(maxBytes);
        reserved = maxBytes;
        return room;
    }

    LogChange commitAppend(std::size_t bytes)
    {
        bytes = std::min(bytes, reserved);
        reserved = 0;
        const AppendStart start = describeAppend(
            std::string_view(open.text.data() + open.text.size(), std::min<std::size_t>(bytes, 3)));
        ChunkCounts added;
        if (bytes > 0) {
            added = commitOpen(bytes);
            sealWhenFull();
        }
        return appended(start, added, finishAppend());
    }

    LogChange replace(LogPosition from, LogPosition to, std::string_view bytes)
    {
        from = clamp(from);
        to = clamp(to);
        if (to < from)
            std::swap(from, to);
        const bool changes = from != to || !bytes.empty();
        const Place a = placeOfLine(from.line);
        const Place b = placeOfLine(to.line);
        const std::int64_t insertedBreaks = countBreaks(bytes);
        LogChange change;
        ChunkCounts delta;
        if (a.open == b.open && (a.open || a.chunk == b.chunk) && bytes.size() <= chunkBytes) {
            // Within one chunk, in place.
            Plain &plain = plainAt(a, changes);
            const std::size_t p1 = plain.starts[a.line] + std::size_t(from.byteColumn);
            const std::size_t p2 = plain.starts[b.line] + std::size_t(to.byteColumn);
            change = describeEdit({a, plain, p1, from}, {b, plain, p2, to}, bytes, insertedBreaks);
            if (changes)
                delta = replaceInChunk(a, plain, p1, p2, bytes, insertedBreaks);
        } else {
            // Across chunks, or more text than a chunk: what is left of the
            // chunks at both ends and the new text are cut anew; the chunks
            // between go as they are.
            const Plain &first = plainAt(a, false);
            const Plain &last = plainAt(b, false);
            const std::size_t p1 = first.starts[a.line] + std::size_t(from.byteColumn);
            const std::size_t p2 = last.starts[b.line] + std::size_t(to.byteColumn);
            change = describeEdit({a, first, p1, from}, {b, last, p2, to}, bytes, insertedBreaks);
            delta = rewrite(a.open ? chunks.size() : a.chunk, b.open ? chunks.size() : b.chunk + 1,
                            b.open, {first.text.view(0, p1), bytes, last.text.view().substr(p2)});
        }
        change.inserted.utf16Units = change.removed.utf16Units + delta.units;
        change.dropped = extentOf(finishEdit());
        return change;
    }

    // Replaces plain.text[p1, p2) by `bytes` (no more than a chunk) in place,
    // then lets the chunk be sealed, cut or joined as its size asks; returns
    // how the counts of the text changed. All of it or, when memory is short,
    // nothing.
    ChunkCounts replaceInChunk(const Place &place, Plain &plain, std::size_t p1, std::size_t p2,
                               std::string_view bytes, std::int64_t insertedBreaks)
    {
        const std::size_t removedBytes = p2 - p1;
        const auto index = [&plain](std::size_t at) {
            return std::size_t(std::upper_bound(plain.starts.begin(), plain.starts.end(), at) -
                               plain.starts.begin());
        };
        const std::size_t gone = index(p1);
        const std::size_t kept = index(p2);
        // The memory first: the new line starts, and room for the text.
        Starts added;
        if (insertedBreaks > 0) {
            added.reserve(std::size_t(insertedBreaks));
            scanBreaks(bytes.data(), 0, bytes.size(), added);
        }
        reserveMore(plain.starts, added.size());
        if (bytes.size() > removedBytes)
            plain.text.room(bytes.size() - removedBytes);

        // Nothing fails from here on.
        const EditSpan span(plain.text.view(), p1, p2);
        plain.text.replace(p1, removedBytes, bytes);
        for (std::size_t i = kept; i < plain.starts.size(); ++i)
            plain.starts[i] = plain.starts[i] - removedBytes + bytes.size();
        plain.starts.erase(plain.starts.begin() + std::ptrdiff_t(gone),
                           plain.starts.begin() + std::ptrdiff_t(kept));
        for (std::size_t &start : added)
            start += p1;
        plain.starts.insert(plain.starts.begin() + std::ptrdiff_t(gone), added.begin(),
                            added.end());
        const std::ptrdiff_t grown = std::ptrdiff_t(bytes.size()) - std::ptrdiff_t(removedBytes);
        const ChunkCounts delta{insertedBreaks - std::int64_t(kept - gone), grown,
                                span.unitsAfter(plain.text.view(), grown)};
        grow(place, delta);

        if (place.open) {
            if (open.text.size() >= chunkBytes)
                tidy([this] { sealFullOpen(); });
        } else if (grown > 0 && plain.text.size() > 2 * chunkBytes && canCut(plain)) {
            tidy([&] { rewrite(place.chunk, place.chunk + 1, false, {plain.text.view()}); });
        } else if (grown < 0) {
            tidy([&] { mergeSmall(place.chunk); });
        }
        return delta;
    }

    LogChange clear()
    {
        struct Garbage {
            ChunkArena::Released slabs;
            std::vector<Chunk> chunks;
            std::vector<ChunkCounts> tree;
            std::vector<std::unique_ptr<Plain>> cache;
        };
        LogChange change;
        change.removed = LogExtent{lineCount() - 1, byteCount(), unitCount(),
                                   std::int64_t(open.text.size() - open.starts.back())};
        Garbage garbage;
        try {
            garbage.slabs = arena.releaseAll();
        } catch (const std::bad_alloc &) {
            // Chunk by chunk instead: their slabs go back with later changes.
            for (std::size_t i = head; i < chunks.size(); ++i)
                arena.release(chunks[i].blob);
        }
        garbage.chunks = std::exchange(chunks, {});
        garbage.tree = tree.take();
        garbage.cache = std::exchange(cache, {});
        if (garbage.slabs.bytes() + garbage.chunks.capacity() * sizeof(Chunk) >= kDisposeBytes)
            disposer.dispose(std::move(garbage));
        spare.reset();
        head = 0;
        base = ChunkCounts{};
        sealed = ChunkCounts{};
        dirtyBytes = 0;
        open.reset();
        trimStarts(open.starts);
        open.text.shrinkTo(openReserve());
        openUnits = 0;
        reserved = 0;
        scratch.shrinkTo(0);
        return change;
    }

    std::string_view line(std::int64_t index)
    {
        if (index < 0 || index >= lineCount())
            return {};
        const Place place = placeOfLine(index);
        const Plain &plain = plainAt(place, false);
        const std::string_view text =
            plain.text.view(plain.starts[place.line], plain.lineEnd(place.line));
        finishRead(); // keeps the chunk just read
        return text;
    }

    std::int64_t utf16OffsetOfLine(std::int64_t index)
    {
        index = std::clamp<std::int64_t>(index, 0, lineCount() - 1);
        const Place place = placeOfLine(index);
        const Plain &plain = plainAt(place, false);
        const std::int64_t offset =
            place.before.units + ::utf16Length(plain.text.view(0, plain.starts[place.line]));
        finishRead();
        return offset;
    }

    std::int64_t lineAtUtf16Offset(std::int64_t offset)
    {
        offset = std::clamp<std::int64_t>(offset, 0, unitCount());
        Place place;
        std::int64_t rest;
        if (offset >= sealed.units) {
            place = Place{true, 0, 0, sealed};
            rest = offset - sealed.units;
        } else {
            const CountTree::Found found = tree.find(offset + base.units, &ChunkCounts::units);
            place = Place{false, found.count, 0, found.before - base};
            rest = offset + base.units - found.before.units;
        }
        const Plain &plain = plainAt(place, false);
        // The character that holds the offset; the line starting at or
        // before it holds the offset too (an offset on a break belongs to the
        // line the break ends).
        const std::size_t pos = utf8OffsetOfUnits(plain.text.view(), rest);
        const std::size_t line =
            std::size_t(std::upper_bound(plain.starts.begin(), plain.starts.end(), pos) -
                        plain.starts.begin()) -
            1;
        finishRead();
        return place.before.breaks + std::int64_t(line);
    }

    std::size_t memoryUsed() const
    {
        std::size_t bytes = arena.mappedBytes() + arena.bookkeepingBytes() + open.memory() +
                            chunks.capacity() * sizeof(Chunk) + tree.capacityBytes() +
                            scratch.capacity() + ZSTD_sizeof_CCtx(cctx) + ZSTD_sizeof_DCtx(dctx) +
                            cache.capacity() * sizeof(void *);
        for (const auto &entry : cache)
            bytes += entry->memory() + sizeof(Plain);
        if (spare)
            bytes += spare->memory() + sizeof(Plain);
        return bytes;
    }
};

std::size_t LogStore::defaultCapacity()
{
    constexpr std::size_t kLeast = std::size_t(256) << 20;
    return std::max(kLeast, physicalMemoryBytes() / 4);
}

LogStore::LogStore(std::size_t capacityBytes, std::size_t chunkBytes)
    : d(std::make_unique<Impl>(capacityBytes, chunkBytes))
{
}

LogStore::~LogStore() = default;

std::size_t LogStore::capacity() const
{
    return d->capacity;
}

LogChange LogStore::setCapacity(std::size_t bytes)
{
    LogChange change;
    change.before = totals();
    d->capacity = bytes;
    change.dropped = extentOf(d->finishEdit());
    return change;
}

std::int64_t LogStore::lineCount() const
{
    return d->lineCount();
}

std::int64_t LogStore::byteCount() const
{
    return d->byteCount();
}

std::int64_t LogStore::utf16Length() const
{
    return d->unitCount();
}

LogTotals LogStore::totals() const
{
    return {d->lineCount(), d->byteCount(), d->unitCount()};
}

namespace {
// Every change's record carries the size of the text before it.
template<class Change> LogChange sizedChange(const LogStore &store, Change &&change)
{
    const LogTotals before = store.totals();
    LogChange record = change();
    record.before = before;
    return record;
}
} // namespace

// The reads change only the cache (a chunk that leaves it is compressed again
// if it was edited), never the text; Impl's own members are not const for it.
std::string_view LogStore::line(std::int64_t index) const
{
    return d->line(index);
}

std::int64_t LogStore::utf16OffsetOfLine(std::int64_t index) const
{
    return d->utf16OffsetOfLine(index);
}

std::int64_t LogStore::lineAtUtf16Offset(std::int64_t offset) const
{
    return d->lineAtUtf16Offset(offset);
}

LogChange LogStore::replace(LogPosition from, LogPosition to, std::string_view bytes)
{
    return sizedChange(*this, [&] { return d->replace(from, to, bytes); });
}

LogChange LogStore::append(std::string_view bytes)
{
    return sizedChange(*this, [&] { return d->append(bytes); });
}

char *LogStore::beginAppend(std::size_t maxBytes)
{
    return d->beginAppend(maxBytes);
}

LogChange LogStore::commitAppend(std::size_t bytes)
{
    // The counts leave out what is written but not committed yet.
    return sizedChange(*this, [&] { return d->commitAppend(bytes); });
}

LogChange LogStore::clear()
{
    return sizedChange(*this, [&] { return d->clear(); });
}

std::int64_t LogStore::droppedLines() const
{
    return d->dropped;
}

std::size_t LogStore::memoryUsed() const
{
    return d->memoryUsed();
}

std::size_t LogStore::chunkCount() const
{
    return d->chunks.size() - d->head + 1;
}

std::size_t LogStore::compressedBytes() const
{
    return d->arena.liveBytes();
}
