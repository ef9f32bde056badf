// SPDX-License-Identifier: MIT
#include "log/store/chunk_codec.h"

#include "log/store/allocation_gate.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Level 1 compresses cycle text 70-800 times at several hundred MB/s; higher
// levels gain under 1 % on it and cost two to ten times the time.
constexpr int kLevel = 1;
} // namespace

ChunkCodec::ChunkCodec(ChunkArena &arena, std::size_t chunkBytes)
    : m_arena(arena)
    , m_chunkBytes(chunkBytes)
    , m_compressor(ZSTD_createCCtx())
    , m_decompressor(ZSTD_createDCtx())
{
    if (!m_compressor || !m_decompressor) {
        ZSTD_freeCCtx(m_compressor);
        ZSTD_freeDCtx(m_decompressor);
        throw std::bad_alloc();
    }
}

ChunkCodec::~ChunkCodec()
{
    ZSTD_freeCCtx(m_compressor);
    ZSTD_freeDCtx(m_decompressor);
}

ChunkArena::Blob ChunkCodec::compress(std::string_view text)
{
    const std::size_t bound = ZSTD_compressBound(text.size());
    char *to = m_scratch.room(bound);
    // zstd allocates its work space as it needs it, through malloc.
    AllocationGate::check();
    const std::size_t size =
        ZSTD_compressCCtx(m_compressor, to, bound, text.data(), text.size(), kLevel);
    if (ZSTD_isError(size))
        throw std::bad_alloc(); // zstd fails only for want of memory here
    const ChunkArena::Blob blob = m_arena.store(to, size);
    m_scratch.shrinkTo(ZSTD_compressBound(m_chunkBytes));
    return blob;
}

void ChunkCodec::decompress(const ChunkArena::Blob &blob, std::size_t size, TextBuffer &into,
                            std::size_t extraRoom)
{
    char *to = into.room(size + extraRoom);
    const std::size_t got = ZSTD_decompressDCtx(m_decompressor, to, size, blob.data, blob.size);
    if (ZSTD_isError(got) && ZSTD_getErrorCode(got) == ZSTD_error_memory_allocation)
        throw std::bad_alloc();
    if (ZSTD_isError(got) || got != size) {
        std::fprintf(stderr, "LogStore: a compressed chunk does not decompress to its size\n");
        std::abort();
    }
    into.setSize(into.size() + size);
}

void ChunkCodec::releaseScratch() noexcept
{
    m_scratch.shrinkTo(0);
}

std::size_t ChunkCodec::memoryUsed() const
{
    return m_scratch.capacity() + ZSTD_sizeof_CCtx(m_compressor) + ZSTD_sizeof_DCtx(m_decompressor);
}
