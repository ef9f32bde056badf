// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The compressed chunks of the log, packed into slabs of 1 MiB mapped from the
// system. Freeing a week's log chunk by chunk takes tens of milliseconds of
// malloc bookkeeping; a slab goes back to the system in one call once the
// last chunk in it is released, and releaseAll() gives up every slab at once.
//
// Releasing a blob never fails: a slab it empties only waits here until
// takeReleased() hands it over, which needs a little memory of its own.
class ChunkArena {
    struct Mapping {
        char *data;
        std::size_t size;
    };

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

    // Copies `size` bytes (more than 0) into the arena; throws std::bad_alloc,
    // with nothing stored, when no slab can be had.
    Blob store(const char *bytes, std::size_t size);
    // Gives a blob back; it becomes empty. Never fails.
    void release(Blob &blob) noexcept;

    // Bytes of the blobs held, and of the slabs they occupy.
    std::size_t liveBytes() const { return m_live; }
    std::size_t mappedBytes() const { return m_mapped; }
    std::size_t bookkeepingBytes() const;

    // Slabs no blob uses any more; they go back to the system when this is
    // destroyed, wherever the owner chooses to do that.
    class Released {
    public:
        Released() = default;
        Released(Released &&other) noexcept;
        Released &operator=(Released &&other) noexcept;
        Released(const Released &) = delete;
        Released &operator=(const Released &) = delete;
        ~Released();
        std::size_t bytes() const { return m_bytes; }

    private:
        friend class ChunkArena;
        std::vector<Mapping> m_mappings;
        std::size_t m_bytes = 0;
    };

    bool hasReleased() const { return m_retiredSlabs > 0; }
    // The slabs emptied since the last call; when the memory to hand them
    // over cannot be had, throws std::bad_alloc and keeps them.
    Released takeReleased();
    // Forgets every blob at once and gives up all the slabs; throws
    // std::bad_alloc, with nothing changed, when it cannot.
    Released releaseAll();

private:
    struct Slab {
        char *data = nullptr;
        std::size_t size = 0;
        std::size_t used = 0;
        std::size_t live = 0;
        bool retired = false; // empty, mapped until takeReleased() takes it
    };
    void prepareNewSlab();
    std::uint32_t newSlab(std::size_t size);
    void retire(std::uint32_t id) noexcept;

    std::vector<Slab> m_slabs;
    std::vector<std::uint32_t> m_freeIds;
    std::uint32_t m_current = kNone;
    std::size_t m_live = 0;
    std::size_t m_mapped = 0;
    std::size_t m_retiredSlabs = 0;

    static constexpr std::uint32_t kNone = ~std::uint32_t(0);
};
