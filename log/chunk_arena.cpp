// SPDX-License-Identifier: MIT
#include "log/chunk_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

namespace {

// Below this much, unmapping on the caller's thread takes well under a
// millisecond.
constexpr std::size_t kUnmapInlineBytes = std::size_t(8) << 20;

std::size_t pageRounded(std::size_t size)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

} // namespace

ChunkArena::~ChunkArena()
{
    if (m_unmapper.joinable())
        m_unmapper.join();
    for (const Slab &slab : m_slabs) {
        if (slab.data)
            munmap(slab.data, pageRounded(slab.size));
    }
    for (const Mapping &mapping : m_released)
        munmap(mapping.data, mapping.size);
}

ChunkArena::Blob ChunkArena::store(const char *bytes, std::size_t size)
{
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

void ChunkArena::release(Blob &blob)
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
    return m_slabs.capacity() * sizeof(Slab) + m_freeIds.capacity() * sizeof(std::uint32_t) +
           m_released.capacity() * sizeof(Mapping);
}

std::uint32_t ChunkArena::newSlab(std::size_t size)
{
    const std::size_t mapped = pageRounded(size);
    void *data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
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

void ChunkArena::retire(std::uint32_t id)
{
    Slab &slab = m_slabs[id];
    const std::size_t mapped = pageRounded(slab.size);
    m_released.push_back(Mapping{slab.data, mapped});
    m_releasedBytes += mapped;
    m_mapped -= mapped;
    slab = Slab{};
    m_freeIds.push_back(id);
}

void ChunkArena::returnReleased()
{
    if (m_released.empty())
        return;
    std::vector<Mapping> mappings = std::exchange(m_released, {});
    const std::size_t bytes = std::exchange(m_releasedBytes, 0);
    if (bytes < kUnmapInlineBytes) {
        for (const Mapping &mapping : mappings)
            munmap(mapping.data, mapping.size);
        return;
    }
    unmapLater(std::move(mappings));
}

void ChunkArena::releaseAll()
{
    for (const Slab &slab : m_slabs) {
        if (slab.data) {
            const std::size_t mapped = pageRounded(slab.size);
            m_released.push_back(Mapping{slab.data, mapped});
            m_releasedBytes += mapped;
        }
    }
    std::vector<Slab>().swap(m_slabs);
    std::vector<std::uint32_t>().swap(m_freeIds);
    m_current = kNone;
    m_live = 0;
    m_mapped = 0;
    returnReleased();
}

void ChunkArena::unmapLater(std::vector<Mapping> mappings)
{
    // The previous batch is long done by the time a log is big again.
    if (m_unmapper.joinable())
        m_unmapper.join();
    auto batch = std::make_shared<std::vector<Mapping>>(std::move(mappings));
    try {
        m_unmapper = std::thread([batch] {
            for (const Mapping &mapping : *batch)
                munmap(mapping.data, mapping.size);
        });
    } catch (const std::system_error &) {
        // No thread to be had: do it here.
        for (const Mapping &mapping : *batch)
            munmap(mapping.data, mapping.size);
    }
}
