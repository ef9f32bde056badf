// SPDX-License-Identifier: MIT
#include "log/store/chunk_arena.h"

#include "log/store/allocation_gate.h"
#include "log/store/system_memory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

std::size_t pageRounded(std::size_t size)
{
    const std::size_t page = systemPageSize();
    return (size + page - 1) / page * page;
}

} // namespace

ChunkArena::Released::Released(Released &&other) noexcept
    : m_mappings(std::exchange(other.m_mappings, {}))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

ChunkArena::Released &ChunkArena::Released::operator=(Released &&other) noexcept
{
    std::swap(m_mappings, other.m_mappings);
    std::swap(m_bytes, other.m_bytes);
    return *this;
}

ChunkArena::Released::~Released()
{
    for (const Mapping &mapping : m_mappings)
        unmapSystemPages(mapping.data, mapping.size);
}

ChunkArena::~ChunkArena()
{
    for (const Slab &slab : m_slabs) {
        if (slab.data)
            unmapSystemPages(slab.data, pageRounded(slab.size));
    }
}
ChunkArena::Blob ChunkArena::store(const char *bytes, std::size_t size)
{
    if (size > kSlabBytes / 4 || m_current == kNone ||
        m_slabs[m_current].size - m_slabs[m_current].used < size)
        prepareNewSlab();
    std::uint32_t id;
    if (size > kSlabBytes / 4) {
        // Large chunks (long lines) get a slab of their own.
        id = newSlab(size);
    } else {
        if (m_current == kNone || m_slabs[m_current].size - m_slabs[m_current].used < size) {
            if (m_current != kNone) {
                const std::uint32_t old = m_current;
                m_current = kNone;
                if (m_slabs[old].live == 0)
                    retire(old);
            }
            m_current = newSlab(kSlabBytes);
        }
        id = m_current;
    }
    Slab &slab = m_slabs[id];
    char *at = slab.data + slab.used;
    std::memcpy(at, bytes, size);
    slab.used += size;
    slab.live += size;
    m_live += size;
    return Blob{at, size, id};
}

void ChunkArena::release(Blob &blob) noexcept
{
    if (!blob)
        return;
    Slab &slab = m_slabs[blob.slab];
    slab.live -= blob.size;
    m_live -= blob.size;
    if (slab.live == 0) {
        if (blob.slab == m_current)
            slab.used = 0;
        else
            retire(blob.slab);
    }
    blob = Blob{};
}

std::size_t ChunkArena::bookkeepingBytes() const
{
    return m_slabs.capacity() * sizeof(Slab) + m_freeIds.capacity() * sizeof(std::uint32_t);
}

// What a new slab needs besides its memory, made before that is mapped: once
// it is, nothing may fail and leave it mapped with no record of it.
void ChunkArena::prepareNewSlab()
{
    AllocationGate::check();
    if (m_freeIds.empty() && m_slabs.size() == m_slabs.capacity())
        m_slabs.reserve(2 * m_slabs.size() + 4);
}

std::uint32_t ChunkArena::newSlab(std::size_t size)
{
    const std::size_t mapped = pageRounded(size);
    void *data = mapSystemPages(mapped);
    if (!data)
        throw std::bad_alloc();
    std::uint32_t id;
    if (!m_freeIds.empty()) {
        id = m_freeIds.back();
        m_freeIds.pop_back();
    } else {
        id = std::uint32_t(m_slabs.size());
        m_slabs.emplace_back();
    }
    m_slabs[id] = Slab{static_cast<char *>(data), size, 0, 0};
    m_mapped += mapped;
    return id;
}

void ChunkArena::retire(std::uint32_t id) noexcept
{
    Slab &slab = m_slabs[id];
    slab.retired = true;
    ++m_retiredSlabs;
    m_mapped -= pageRounded(slab.size);
}

ChunkArena::Released ChunkArena::takeReleased()
{
    Released taken;
    if (m_retiredSlabs == 0)
        return taken;
    // All the memory first: without it the slabs wait here as they are.
    taken.m_mappings.reserve(m_retiredSlabs);
    m_freeIds.reserve(m_freeIds.size() + m_retiredSlabs);
    for (std::uint32_t id = 0; id < m_slabs.size(); ++id) {
        Slab &slab = m_slabs[id];
        if (!slab.retired)
            continue;
        const std::size_t mapped = pageRounded(slab.size);
        taken.m_mappings.push_back(Mapping{slab.data, mapped});
        taken.m_bytes += mapped;
        slab = Slab{};
        m_freeIds.push_back(id);
    }
    m_retiredSlabs = 0;
    return taken;
}

ChunkArena::Released ChunkArena::releaseAll()
{
    Released all;
    all.m_mappings.reserve(std::size_t(std::count_if(
        m_slabs.begin(), m_slabs.end(), [](const Slab &slab) { return slab.data != nullptr; })));
    for (const Slab &slab : m_slabs) {
        if (slab.data) {
            const std::size_t mapped = pageRounded(slab.size);
            all.m_mappings.push_back(Mapping{slab.data, mapped});
            all.m_bytes += mapped;
        }
    }
    std::vector<Slab>().swap(m_slabs);
    std::vector<std::uint32_t>().swap(m_freeIds);
    m_current = kNone;
    m_live = 0;
    m_mapped = 0;
    m_retiredSlabs = 0;
    return all;
}
