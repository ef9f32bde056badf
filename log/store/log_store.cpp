// SPDX-License-Identifier: MIT
#include "log/store/log_store.h"

#include "log/store/chunk_arena.h"
#include "log/store/count_tree.h"
#include "log/store/disposer.h"
#include "log/store/system_memory.h"
#include "log/store/text_buffer.h"
#include "log/store/utf8.h"

#include <zstd.h>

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

// Gives back the memory of a line-start list that once held far more.
void trimStarts(Starts &starts)
{
    if (starts.capacity() > 65536 && starts.size() < starts.capacity() / 4)
        Starts(starts).swap(starts);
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
        const std::size_t size =
            ZSTD_compressCCtx(cctx, to, bound, text.data(), text.size(), kLevel);
        if (ZSTD_isError(size))
            throw std::bad_alloc(); // zstd fails only for want of memory here
        const ChunkArena::Blob blob = arena.store(to, size);
        scratch.shrinkTo(ZSTD_compressBound(chunkBytes));
        return blob;
    }

    std::unique_ptr<Plain> freshPlain()
    {
        std::unique_ptr<Plain> plain = spare ? std::move(spare) : std::make_unique<Plain>();
        plain->reset();
        return plain;
    }

    void recycle(std::unique_ptr<Plain> plain)
    {
        if (!spare && plain->text.capacity() <= 4 * chunkBytes + 8192) {
            plain->reset();
            trimStarts(plain->starts);
            spare = std::move(plain);
        }
    }

    // ---- the cache

    Plain &load(std::size_t index)
    {
        Chunk &chunk = chunks[index];
        if (!chunk.plain) {
            std::unique_ptr<Plain> plain = freshPlain();
            const std::size_t size = std::size_t(chunk.counts.bytes);
            // Room to type into without moving a long chunk to a new place.
            char *to = plain->text.room(size + 4096);
            const std::size_t got =
                ZSTD_decompressDCtx(dctx, to, size, chunk.blob.data, chunk.blob.size);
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

    std::unique_ptr<Plain> takeFromCache(Plain *plain)
    {
        const auto it = std::find_if(cache.begin(), cache.end(),
                                     [plain](const auto &entry) { return entry.get() == plain; });
        std::unique_ptr<Plain> taken = std::move(*it);
        cache.erase(it);
        return taken;
    }

    // Leaves the cache within its bounds, keeping the most recently used;
    // changed chunks are compressed again as they leave.
    void trimCache()
    {
        std::size_t bytes = 0;
        for (const auto &entry : cache)
            bytes += entry->text.size();
        while (cache.size() > kCacheEntries || (bytes > kCacheBytes && cache.size() > kCacheKeep)) {
            const auto oldest =
                std::min_element(cache.begin(), cache.end(), [](const auto &a, const auto &b) {
                    return a->lastUse < b->lastUse;
                });
            std::unique_ptr<Plain> plain = std::move(*oldest);
            cache.erase(oldest);
            bytes -= plain->text.size();
            Chunk &chunk = chunks[plain->chunk];
            if (plain->dirty)
                chunk.blob = compress(plain->text.view());
            chunk.plain = nullptr;
            recycle(std::move(plain));
        }
        dirtyBytes = 0;
        for (const auto &entry : cache) {
            if (entry->dirty)
                dirtyBytes += entry->text.size();
        }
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

    void pushSealed(std::string_view text, const ChunkCounts &counts)
    {
        Chunk chunk;
        chunk.blob = compress(text);
        chunk.counts = counts;
        chunks.push_back(chunk);
        tree.push(counts);
        sealed += counts;
    }

    // Seals the open chunk's leading lines while it holds a full chunk: each
    // sealed chunk ends with the line that reaches chunkBytes.
    void sealFullOpen()
    {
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
            pushSealed(piece, counts);
            units += counts.units;
            from = to;
            first = last;
        }
        if (from == 0)
            return;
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

        std::vector<Chunk> &chunks() { return m_chunks; }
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
            Chunk chunk;
            chunk.counts = countsOf(m_piece.view());
            chunk.blob = m_store.compress(m_piece.view());
            m_chunks.push_back(chunk);
            m_piece.clear();
        }

        Impl &m_store;
        bool m_withOpen;
        std::size_t m_remaining;
        TextBuffer m_piece;
        std::vector<Chunk> m_chunks;
    };

    // Replaces the sealed chunks [first, last), and the open chunk's text when
    // `withOpen`, by `parts` (views that may point into those chunks), cut
    // into chunks anew.
    void rewrite(std::size_t first, std::size_t last, bool withOpen,
                 std::initializer_list<std::string_view> parts)
    {
        std::size_t total = 0;
        for (const std::string_view part : parts)
            total += part.size();
        Builder builder(*this, withOpen, total);
        for (const std::string_view part : parts)
            builder.feed(part);
        builder.finish();
        std::vector<Chunk> &pieces = builder.chunks();

        for (std::size_t i = first; i < last; ++i) {
            Chunk &chunk = chunks[i];
            if (chunk.plain)
                recycle(takeFromCache(chunk.plain));
            arena.release(chunk.blob);
            sealed -= chunk.counts;
        }
        for (const Chunk &piece : pieces)
            sealed += piece.counts;
        const std::ptrdiff_t shift = std::ptrdiff_t(pieces.size()) - std::ptrdiff_t(last - first);
        if (shift != 0) {
            for (const auto &entry : cache) {
                if (entry->chunk >= last)
                    entry->chunk = std::size_t(std::ptrdiff_t(entry->chunk) + shift);
            }
        }
        const auto at = chunks.begin() + std::ptrdiff_t(first);
        const std::size_t common = std::min(pieces.size(), last - first);
        std::copy(pieces.begin(), pieces.begin() + std::ptrdiff_t(common), at);
        if (pieces.size() > common)
            chunks.insert(at + std::ptrdiff_t(common), pieces.begin() + std::ptrdiff_t(common),
                          pieces.end());
        else
            chunks.erase(at + std::ptrdiff_t(common), chunks.begin() + std::ptrdiff_t(last));
        tree.rebuild(chunks, [](const Chunk &chunk) { return chunk.counts; });

        if (withOpen) {
            open.text = std::move(builder.rest());
            open.starts.assign(1, 0);
            scanBreaks(open.text.data(), 0, open.text.size(), open.starts);
            openUnits = ::utf16Length(open.text.view());
            trimStarts(open.starts);
        }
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

    void dropOldest()
    {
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
            dropped += chunk.counts.breaks;
            ++head;
        }
        if (head > 0 && 2 * head >= chunks.size()) {
            chunks.erase(chunks.begin(), chunks.begin() + std::ptrdiff_t(head));
            for (const auto &entry : cache)
                entry->chunk -= head;
            tree.rebuild(chunks, [](const Chunk &chunk) { return chunk.counts; });
            head = 0;
            base = ChunkCounts{};
        }
    }

    void returnReleased()
    {
        if (!arena.hasReleased())
            return;
        ChunkArena::Released released = arena.takeReleased();
        if (released.bytes() >= kDisposeBytes)
            disposer.dispose(std::move(released));
    }

    void finishAppend()
    {
        if (held() > capacity)
            dropOldest();
        returnReleased();
    }

    void finishRead()
    {
        trimCache();
        returnReleased();
    }

    void finishEdit()
    {
        trimCache();
        if (held() > capacity)
            dropOldest();
        returnReleased();
    }

    // ---- operations

    void commitOpen(std::size_t size)
    {
        const std::size_t old = open.text.size();
        open.text.setSize(old + size);
        scanBreaks(open.text.data(), old, old + size, open.starts);
        // Text that ends in ASCII or a line break, as lines do, counts apart
        // from what follows; a broken sequence at its end may be completed.
        if (old == 0 || static_cast<unsigned char>(open.text.data()[old - 1]) < 0x80) {
            openUnits += ::utf16Length(open.text.view(old, old + size));
        } else {
            const EditSpan span(open.text.view(0, old), old, old);
            openUnits += span.unitsAfter(open.text.view(), std::ptrdiff_t(size));
        }
        if (open.text.size() >= chunkBytes)
            sealFullOpen();
    }

    void append(std::string_view bytes)
    {
        // In slices, so that a long text is cut into chunks as it comes and a
        // line longer than a chunk grows its chunk in place.
        const std::size_t slice = std::max<std::size_t>(chunkBytes, 4096);
        while (!bytes.empty()) {
            const std::size_t size = std::min(bytes.size(), slice);
            std::memcpy(open.text.room(size), bytes.data(), size);
            commitOpen(size);
            bytes.remove_prefix(size);
        }
        finishAppend();
    }

    LogPosition insert(LogPosition at, std::string_view bytes)
    {
        at = clamp(at);
        if (bytes.empty()) {
            finishRead();
            return at;
        }
        const std::int64_t addedBreaks = countBreaks(bytes);
        LogPosition end = at;
        if (addedBreaks == 0) {
            end.byteColumn += std::int64_t(bytes.size());
        } else {
            end.line += addedBreaks;
            end.byteColumn = std::int64_t(bytes.size() - bytes.rfind('\n') - 1);
        }

        const Place place = placeOfLine(at.line);
        if (bytes.size() > chunkBytes) {
            // Cut the whole into chunks as it is read, never holding it twice.
            const Plain &plain = plainAt(place, false);
            const std::size_t pos = plain.starts[place.line] + std::size_t(at.byteColumn);
            const std::string_view text = plain.text.view();
            if (place.open)
                rewrite(chunks.size(), chunks.size(), true,
                        {text.substr(0, pos), bytes, text.substr(pos)});
            else
                rewrite(place.chunk, place.chunk + 1, false,
                        {text.substr(0, pos), bytes, text.substr(pos)});
        } else {
            Plain &plain = plainAt(place, true);
            const std::size_t pos = plain.starts[place.line] + std::size_t(at.byteColumn);
            const EditSpan span(plain.text.view(), pos, pos);
            plain.text.insert(pos, bytes);
            const auto after = std::upper_bound(plain.starts.begin(), plain.starts.end(), pos);
            for (auto it = after; it != plain.starts.end(); ++it)
                *it += bytes.size();
            Starts newStarts;
            scanBreaks(plain.text.data(), pos, pos + bytes.size(), newStarts);
            plain.starts.insert(after, newStarts.begin(), newStarts.end());
            grow(place,
                 ChunkCounts{addedBreaks, std::int64_t(bytes.size()),
                             span.unitsAfter(plain.text.view(), std::ptrdiff_t(bytes.size()))});
            if (place.open)
                sealFullOpen();
            else if (plain.text.size() > 2 * chunkBytes && canCut(plain))
                rewrite(place.chunk, place.chunk + 1, false, {plain.text.view()});
        }

        const std::int64_t droppedBefore = dropped;
        finishEdit();
        if (dropped != droppedBefore) {
            end.line -= dropped - droppedBefore;
            if (end.line < 0)
                end = LogPosition{0, 0};
        }
        return end;
    }

    void remove(LogPosition from, LogPosition to)
    {
        from = clamp(from);
        to = clamp(to);
        if (to < from)
            std::swap(from, to);
        if (from == to) {
            finishRead();
            return;
        }
        const Place a = placeOfLine(from.line);
        const Place b = placeOfLine(to.line);
        if (a.open == b.open && (a.open || a.chunk == b.chunk)) {
            Plain &plain = plainAt(a, true);
            const std::size_t p1 = plain.starts[a.line] + std::size_t(from.byteColumn);
            const std::size_t p2 = plain.starts[b.line] + std::size_t(to.byteColumn);
            const std::int64_t removedBreaks = countBreaks(plain.text.view(p1, p2));
            const EditSpan span(plain.text.view(), p1, p2);
            plain.text.erase(p1, p2 - p1);
            const auto gone = std::upper_bound(plain.starts.begin(), plain.starts.end(), p1);
            const auto kept = std::upper_bound(gone, plain.starts.end(), p2);
            for (auto it = kept; it != plain.starts.end(); ++it)
                *it -= p2 - p1;
            plain.starts.erase(gone, kept);
            grow(a, ChunkCounts{-removedBreaks, -std::int64_t(p2 - p1),
                                span.unitsAfter(plain.text.view(), -std::ptrdiff_t(p2 - p1))});
            if (!a.open)
                mergeSmall(a.chunk);
        } else {
            // The lines at both ends join: cut what is left of the chunks
            // from `a` to `b` anew; those between go as they are.
            const Plain &first = plainAt(a, false);
            const Plain &last = plainAt(b, false);
            const std::size_t p1 = first.starts[a.line] + std::size_t(from.byteColumn);
            const std::size_t p2 = last.starts[b.line] + std::size_t(to.byteColumn);
            const std::string_view head = first.text.view(0, p1);
            const std::string_view tail = last.text.view(p2, last.text.size());
            rewrite(a.chunk, b.open ? chunks.size() : b.chunk + 1, b.open, {head, tail});
        }
        finishEdit();
    }

    void clear()
    {
        struct Garbage {
            ChunkArena::Released slabs;
            std::vector<Chunk> chunks;
            std::vector<ChunkCounts> tree;
            std::vector<std::unique_ptr<Plain>> cache;
        };
        Garbage garbage{arena.releaseAll(), std::exchange(chunks, {}), tree.take(),
                        std::exchange(cache, {})};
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

void LogStore::setCapacity(std::size_t bytes)
{
    d->capacity = bytes;
    d->finishEdit();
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

void LogStore::append(std::string_view bytes)
{
    d->append(bytes);
}

char *LogStore::beginAppend(std::size_t maxBytes)
{
    d->reserved = maxBytes;
    return d->open.text.room(maxBytes);
}

void LogStore::commitAppend(std::size_t bytes)
{
    bytes = std::min(bytes, d->reserved);
    d->reserved = 0;
    if (bytes > 0)
        d->commitOpen(bytes);
    d->finishAppend();
}

LogPosition LogStore::insert(LogPosition at, std::string_view bytes)
{
    return d->insert(at, bytes);
}

void LogStore::remove(LogPosition from, LogPosition to)
{
    d->remove(from, to);
}

void LogStore::clear()
{
    d->clear();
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
