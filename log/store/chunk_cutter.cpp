// SPDX-License-Identifier: MIT
#include "log/store/chunk_cutter.h"

#include "log/store/chunk_arena.h"
#include "log/store/chunk_cache.h"
#include "log/store/chunk_codec.h"
#include "log/store/chunk_index.h"
#include "log/store/line_breaks.h"
#include "log/store/open_chunk.h"
#include "log/store/text_buffer.h"
#include "log/store/utf8.h"
#include "log/store/vector_room.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

ChunkCounts countsOf(std::string_view bytes)
{
    return ChunkCounts{countLineBreaks(bytes), std::int64_t(bytes.size()), utf16Length(bytes)};
}

// Chunks compressed for a cut that is not made yet: if it fails before they
// are put in place, their blobs go back to the arena.
class PendingChunks {
public:
    PendingChunks(ChunkCodec &codec, ChunkArena &arena)
        : m_codec(codec)
        , m_arena(arena)
    {
    }
    PendingChunks(const PendingChunks &) = delete;
    PendingChunks &operator=(const PendingChunks &) = delete;
    ~PendingChunks()
    {
        for (ChunkRecord &record : m_records)
            m_arena.release(record.blob);
    }

    void add(std::string_view text, const ChunkCounts &counts)
    {
        reserveMore(m_records, 1);
        m_records.push_back(ChunkRecord{m_codec.compress(text), counts});
    }
    const std::vector<ChunkRecord> &records() const { return m_records; }
    // They are in place now: the index owns their blobs.
    void placed() { m_records.clear(); }

private:
    ChunkCodec &m_codec;
    ChunkArena &m_arena;
    std::vector<ChunkRecord> m_records;
};

// Cuts a text, fed in parts, into chunks of whole lines, each ending with
// the line that reaches the chunk size; the rest either becomes the open
// chunk's text or, with no open chunk involved, joins the last chunk when it
// would otherwise be small.
class Cutting {
public:
    Cutting(ChunkCodec &codec, ChunkArena &arena, std::size_t chunkBytes, bool withOpen,
            std::size_t total)
        : m_chunkBytes(chunkBytes)
        , m_withOpen(withOpen)
        , m_remaining(total)
        , m_chunks(codec, arena)
    {
    }

    void feed(std::string_view part)
    {
        const std::size_t target = m_chunkBytes;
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
            const std::size_t take = std::size_t(static_cast<const char *>(hit) - part.data()) + 1;
            put(part.substr(0, take));
            part.remove_prefix(take);
            if (!m_withOpen && m_remaining < target / 2 &&
                m_piece.size() + m_remaining <= 2 * target)
                continue;
            emit();
        }
    }

    void finish()
    {
        if (!m_withOpen && !m_piece.empty())
            emit();
    }

    PendingChunks &chunks() { return m_chunks; }
    // What is left over for the open chunk (only with withOpen).
    TextBuffer &rest() { return m_piece; }

private:
    void put(std::string_view bytes)
    {
        m_piece.append(bytes);
        m_remaining -= bytes.size();
    }
    void emit()
    {
        m_chunks.add(m_piece.view(), countsOf(m_piece.view()));
        m_piece.clear();
    }

    const std::size_t m_chunkBytes;
    const bool m_withOpen;
    std::size_t m_remaining;
    TextBuffer m_piece;
    PendingChunks m_chunks;
};

} // namespace

ChunkCutter::ChunkCutter(ChunkIndex &index, ChunkCache &cache, OpenChunk &open, ChunkCodec &codec,
                         ChunkArena &arena, std::size_t chunkBytes)
    : m_index(index)
    , m_cache(cache)
    , m_open(open)
    , m_codec(codec)
    , m_arena(arena)
    , m_chunkBytes(chunkBytes)
{
}

ChunkCounts ChunkCutter::recut(std::size_t first, std::size_t last, bool withOpen,
                               std::initializer_list<std::string_view> parts)
{
    std::size_t total = 0;
    for (const std::string_view part : parts)
        total += part.size();
    Cutting cutting(m_codec, m_arena, m_chunkBytes, withOpen, total);
    for (const std::string_view part : parts)
        cutting.feed(part);
    cutting.finish();
    const std::vector<ChunkRecord> &pieces = cutting.chunks().records();

    // The memory of the new arrangement, before anything changes.
    m_index.reserveReplacement(first, last, pieces.size());
    ChunkText::Starts openStarts;
    std::int64_t openUnits = 0;
    if (withOpen) {
        m_open.prepareNewText();
        openStarts.push_back(0);
        appendLineStarts(cutting.rest().data(), 0, cutting.rest().size(), openStarts);
        openUnits = utf16Length(cutting.rest().view());
    }

    // Nothing fails from here on.
    ChunkCounts change = m_index.sums();
    m_cache.forget(first, last, std::ptrdiff_t(pieces.size()) - std::ptrdiff_t(last - first));
    for (std::size_t i = first; i < last; ++i)
        m_arena.release(m_index[i].blob);
    m_index.replace(first, last, pieces);
    cutting.chunks().placed();
    change = m_index.sums() - change;
    if (withOpen) {
        change -= m_open.counts();
        m_open.setText(std::move(cutting.rest()), std::move(openStarts), openUnits);
        change += m_open.counts();
    }
    return change;
}

void ChunkCutter::sealOrWait() noexcept
{
    try {
        seal();
    } catch (const std::bad_alloc &) {
    }
}

void ChunkCutter::seal()
{
    const ChunkText &text = m_open.text();
    PendingChunks pieces(m_codec, m_arena);
    std::size_t from = 0;
    std::size_t first = 0; // index in text.starts of `from`
    std::int64_t units = 0;
    for (;;) {
        const auto next = std::lower_bound(text.starts.begin() + std::ptrdiff_t(first) + 1,
                                           text.starts.end(), from + m_chunkBytes);
        if (next == text.starts.end())
            break;
        const std::size_t to = *next;
        const std::size_t last = std::size_t(next - text.starts.begin());
        const std::string_view piece = text.bytes.view(from, to);
        const ChunkCounts counts{std::int64_t(last - first), std::int64_t(to - from),
                                 utf16Length(piece)};
        pieces.add(piece, counts);
        units += counts.units;
        from = to;
        first = last;
    }
    if (from == 0)
        return;
    const std::size_t end = m_index.end();
    m_index.reserveReplacement(end, end, pieces.records().size());
    ChunkText &open = m_open.textForChange();

    // Nothing fails from here on.
    m_index.replace(end, end, pieces.records());
    pieces.placed();
    open.eraseFront(from, first);
    m_open.addUnits(-units);
    m_open.shrink();
}

bool ChunkCutter::canCut(const ChunkText &text) const
{
    // A line break chunkBytes or more into it and not its last: a chunk that
    // is one long line has none, and cutting it anew would only cost its size
    // each edit.
    const auto at = std::lower_bound(text.starts.begin(), text.starts.end(), m_chunkBytes);
    return at != text.starts.end() && *at < text.bytes.size();
}

void ChunkCutter::afterEdit(std::size_t chunk, const ChunkText &text, std::ptrdiff_t grown) noexcept
{
    try {
        if (grown > 0 && text.bytes.size() > 2 * m_chunkBytes && canCut(text))
            recut(chunk, chunk + 1, false, {text.bytes.view()});
        else if (grown < 0)
            joinSmall(chunk);
    } catch (const std::bad_alloc &) {
    }
}

void ChunkCutter::joinSmall(std::size_t chunk)
{
    const std::size_t size = std::size_t(m_index[chunk].counts.bytes);
    if (size >= m_chunkBytes / 4)
        return;
    // Each text is held here while the other loads, and while it is cut.
    if (chunk + 1 < m_index.end()) {
        if (size + std::size_t(m_index[chunk + 1].counts.bytes) <= m_chunkBytes) {
            const std::shared_ptr<ChunkText> a = m_cache.load(chunk);
            const std::shared_ptr<ChunkText> b = m_cache.load(chunk + 1);
            recut(chunk, chunk + 2, false, {a->bytes.view(), b->bytes.view()});
            return;
        }
    } else if (size + m_open.text().bytes.size() <= m_chunkBytes) {
        const std::shared_ptr<ChunkText> a = m_cache.load(chunk);
        recut(chunk, chunk + 1, true, {a->bytes.view(), m_open.text().bytes.view()});
        return;
    }
    if (chunk > m_index.begin() &&
        std::size_t(m_index[chunk - 1].counts.bytes) + size <= m_chunkBytes) {
        const std::shared_ptr<ChunkText> a = m_cache.load(chunk - 1);
        const std::shared_ptr<ChunkText> b = m_cache.load(chunk);
        recut(chunk - 1, chunk + 1, false, {a->bytes.view(), b->bytes.view()});
    }
}
