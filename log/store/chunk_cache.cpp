// SPDX-License-Identifier: MIT
#include "log/store/chunk_cache.h"

#include "log/store/chunk_codec.h"
#include "log/store/chunk_index.h"
#include "log/store/line_breaks.h"
#include "log/store/vector_room.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {
// Room to type into a chunk without moving a long one to a new place.
constexpr std::size_t kTypingRoom = 4096;
} // namespace

ChunkCache::ChunkCache(ChunkIndex &index, ChunkCodec &codec, ChunkArena &arena,
                       std::size_t chunkBytes)
    : m_index(index)
    , m_codec(codec)
    , m_arena(arena)
    , m_chunkBytes(chunkBytes)
{
}

ChunkCache::~ChunkCache() = default;

ChunkCache::Entry *ChunkCache::find(std::size_t chunk)
{
    for (Entry &entry : m_entries) {
        if (entry.chunk == chunk)
            return &entry;
    }
    return nullptr;
}

ChunkCache::Entry &ChunkCache::loadEntry(std::size_t chunk)
{
    Entry *entry = find(chunk);
    if (!entry) {
        reserveMore(m_entries, 1);
        std::shared_ptr<ChunkText> text =
            m_spare ? std::move(m_spare) : std::make_shared<ChunkText>();
        text->reset();
        const ChunkRecord &record = m_index[chunk];
        try {
            m_codec.decompress(record.blob, std::size_t(record.counts.bytes), text->bytes,
                               kTypingRoom);
            appendLineStarts(text->bytes.data(), 0, text->bytes.size(), text->starts);
        } catch (const std::bad_alloc &) {
            text->reset();
            m_spare = std::move(text);
            throw;
        }
        m_entries.push_back(Entry{std::move(text), chunk, 0, false});
        entry = &m_entries.back();
    }
    entry->lastUse = ++m_clock;
    return *entry;
}

bool ChunkCache::holds(std::size_t chunk) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [chunk](const Entry &entry) { return entry.chunk == chunk; });
}

const std::shared_ptr<ChunkText> &ChunkCache::load(std::size_t chunk)
{
    return loadEntry(chunk).text;
}

ChunkText &ChunkCache::loadForChange(std::size_t chunk)
{
    Entry &entry = loadEntry(chunk);
    if (entry.text.use_count() > 1)
        entry.text = entry.text->copy(kTypingRoom);
    if (!entry.changed) {
        entry.changed = true;
        m_arena.release(m_index[chunk].blob);
    }
    return *entry.text;
}

void ChunkCache::remove(std::vector<Entry>::iterator it) noexcept
{
    // A text a LogLine still holds goes with the last of them; one that no
    // one holds waits for the next load, when it is not too large to keep.
    if (!m_spare && it->text.use_count() == 1 &&
        it->text->bytes.capacity() <= 4 * m_chunkBytes + 8192) {
        it->text->reset();
        it->text->giveBackStarts();
        m_spare = std::move(it->text);
    }
    m_entries.erase(it);
}

void ChunkCache::forget(std::size_t first, std::size_t last, std::ptrdiff_t shift) noexcept
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->chunk >= first && it->chunk < last) {
            remove(it);
            continue;
        }
        if (it->chunk >= last)
            it->chunk = std::size_t(std::ptrdiff_t(it->chunk) + shift);
        ++it;
    }
    countChanged();
}

void ChunkCache::trim() noexcept
{
    trimWith(true);
}

void ChunkCache::trimUnchanged() noexcept
{
    trimWith(false);
}

void ChunkCache::trimWith(bool compress) noexcept
{
    // A read counts only the chunks it may let go: the changed ones wait,
    // beside them, for the next change.
    const auto counted = [compress](const Entry &entry) { return compress || !entry.changed; };
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (const Entry &entry : m_entries) {
        if (counted(entry)) {
            ++count;
            bytes += entry.text->bytes.size();
        }
    }
    while (count > kEntries || (bytes > kBytes && count > kKeep)) {
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                             [&counted](const Entry &a, const Entry &b) {
                                                 if (counted(a) != counted(b))
                                                     return counted(a);
                                                 return a.lastUse < b.lastUse;
                                             });
        if (oldest->changed) {
            try {
                m_index[oldest->chunk].blob = m_codec.compress(oldest->text->bytes.view());
            } catch (const std::bad_alloc &) {
                break;
            }
            oldest->changed = false;
        }
        --count;
        bytes -= oldest->text->bytes.size();
        remove(oldest);
    }
    countChanged();
}

void ChunkCache::releaseUnchanged() noexcept
{
    std::erase_if(m_entries, [](const Entry &entry) { return !entry.changed; });
    m_spare.reset();
}

std::vector<std::shared_ptr<ChunkText>> ChunkCache::take() noexcept
{
    std::vector<std::shared_ptr<ChunkText>> texts;
    try {
        texts.reserve(m_entries.size());
        for (Entry &entry : m_entries)
            texts.push_back(std::move(entry.text));
    } catch (const std::bad_alloc &) {
        // They are freed here instead, with the entries.
    }
    m_entries = {};
    m_spare.reset();
    m_changedBytes = 0;
    return texts;
}

void ChunkCache::countChanged() noexcept
{
    m_changedBytes = 0;
    for (const Entry &entry : m_entries) {
        if (entry.changed)
            m_changedBytes += entry.text->bytes.size();
    }
}

std::size_t ChunkCache::memoryUsed() const
{
    std::size_t bytes = m_entries.capacity() * sizeof(Entry);
    for (const Entry &entry : m_entries)
        bytes += entry.text->memory() + sizeof(ChunkText);
    if (m_spare)
        bytes += m_spare->memory() + sizeof(ChunkText);
    return bytes;
}
