// SPDX-License-Identifier: MIT
#include "log/store/chunk_index.h"

#include "log/store/vector_room.h"

#include <algorithm>
#include <utility>

namespace {
ChunkCounts countsOf(const ChunkRecord &record)
{
    return record.counts;
}
} // namespace

ChunkIndex::Place ChunkIndex::placeOfLine(std::int64_t line) const
{
    const CountTree::Found found = m_tree.find(line + m_base.breaks, &ChunkCounts::breaks);
    return Place{found.count, found.before - m_base};
}

ChunkIndex::Place ChunkIndex::placeOfUtf16Offset(std::int64_t offset) const
{
    const CountTree::Found found = m_tree.find(offset + m_base.units, &ChunkCounts::units);
    return Place{found.count, found.before - m_base};
}

void ChunkIndex::add(std::size_t chunk, const ChunkCounts &delta)
{
    m_records[chunk].counts += delta;
    m_tree.add(chunk, delta);
    m_sums += delta;
}

void ChunkIndex::reserveReplacement(std::size_t first, std::size_t last, std::size_t count)
{
    const std::size_t size = m_records.size() - (last - first) + count;
    if (size > m_records.size())
        reserveMore(m_records, size - m_records.size());
    m_tree.reserve(size);
}

void ChunkIndex::replace(std::size_t first, std::size_t last,
                         const std::vector<ChunkRecord> &records) noexcept
{
    for (std::size_t i = first; i < last; ++i)
        m_sums -= m_records[i].counts;
    for (const ChunkRecord &record : records)
        m_sums += record.counts;
    const bool atEnd = first == m_records.size();
    const auto at = m_records.begin() + std::ptrdiff_t(first);
    const std::size_t common = std::min(records.size(), last - first);
    std::copy(records.begin(), records.begin() + std::ptrdiff_t(common), at);
    if (records.size() > common)
        m_records.insert(at + std::ptrdiff_t(common), records.begin() + std::ptrdiff_t(common),
                         records.end());
    else
        m_records.erase(at + std::ptrdiff_t(common), m_records.begin() + std::ptrdiff_t(last));
    if (atEnd) {
        // Only new chunks at the end: the tree grows, as by sealing.
        for (const ChunkRecord &record : records)
            m_tree.push(record.counts);
    } else {
        m_tree.rebuild(m_records, countsOf);
    }
}

void ChunkIndex::dropOldest() noexcept
{
    const ChunkCounts &counts = m_records[m_head].counts;
    m_base += counts;
    m_sums -= counts;
    m_records[m_head].blob = ChunkArena::Blob{};
    ++m_head;
}

std::size_t ChunkIndex::compact() noexcept
{
    if (m_head == 0 || 2 * m_head < m_records.size())
        return 0;
    // Fewer records than before: neither moving them nor building the tree
    // anew in the room it has needs memory.
    const std::size_t gone = m_head;
    m_records.erase(m_records.begin(), m_records.begin() + std::ptrdiff_t(gone));
    m_tree.rebuild(m_records, countsOf);
    m_head = 0;
    m_base = ChunkCounts{};
    return gone;
}

ChunkIndex::Taken ChunkIndex::take() noexcept
{
    Taken taken{std::exchange(m_records, {}), m_tree.take()};
    m_head = 0;
    m_base = ChunkCounts{};
    m_sums = ChunkCounts{};
    return taken;
}

std::size_t ChunkIndex::memoryUsed() const
{
    return m_records.capacity() * sizeof(ChunkRecord) + m_tree.capacityBytes();
}
