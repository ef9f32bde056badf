// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

// The compressed chunks of the log, packed into slabs of 1 MiB mapped from the
// system. Freeing a week's log chunk by chunk takes tens of milliseconds of
// malloc bookkeeping; a slab goes back to the system in one call, as soon as
// the last chunk in it is released, and clear() hands every slab back at once.
class ChunkArena {
public:
    struct Blob {
        const char *data = nullptr;
        std::size_t size = 0;
        std::uint32_t slab = 0;
        explicit operator bool() const { return data != nullptr; }
    };

    static constexpr std::size_t kSlabBytes = std::size_t(1) << 20;

    ChunkArena() = default;
    ChunkArena(const ChunkArena &) = delete;
    ChunkArena &operator=(const ChunkArena &) = delete;
    ~ChunkArena();

    // Copies `size` bytes (more than 0) into the arena.
    Blob store(const char *bytes, std::size_t size);
    // Gives a blob back; it becomes empty.
    void release(Blob &blob);

    // Bytes of the blobs held, and of the slabs they occupy.
    std::size_t liveBytes() const { return m_live; }
    std::size_t mappedBytes() const { return m_mapped; }
    std::size_t bookkeepingBytes() const;

    // Returns the slabs released since the last call to the system: on a
    // thread of their own when there is much to unmap, so that the caller is
    // not held up by the kernel's page work.
    void returnReleased();
    // Forgets every blob at once and returns all the slabs as above.
    void releaseAll();

private:
    struct Slab {
        char *data = nullptr;
        std::size_t size = 0;
        std::size_t used = 0;
        std::size_t live = 0;
    };
    struct Mapping {
        char *data;
        std::size_t size;
    };

    std::uint32_t newSlab(std::size_t size);
    void retire(std::uint32_t id);
    void unmapLater(std::vector<Mapping> mappings);

    std::vector<Slab> m_slabs;
    std::vector<std::uint32_t> m_freeIds;
    std::uint32_t m_current = kNone;
    std::size_t m_live = 0;
    std::size_t m_mapped = 0;
    std::vector<Mapping> m_released;
    std::size_t m_releasedBytes = 0;
    std::thread m_unmapper;

    static constexpr std::uint32_t kNone = ~std::uint32_t(0);
};
