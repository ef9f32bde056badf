// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/chunk_arena.h"
#include "log/store/text_buffer.h"

#include <cstddef>
#include <string_view>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

// Compresses a chunk's text with zstd into the arena, and back. It keeps one
// context for each way, and a scratch buffer that a compressed chunk is
// written into before it has its size and goes to the arena.
//
// Each call is all or nothing: it either gives its result or throws
// std::bad_alloc with nothing stored and nothing written.
class ChunkCodec {
public:
    // Throws std::bad_alloc when the contexts cannot be had.
    ChunkCodec(ChunkArena &arena, std::size_t chunkBytes);
    ~ChunkCodec();
    ChunkCodec(const ChunkCodec &) = delete;
    ChunkCodec &operator=(const ChunkCodec &) = delete;

    // The text compressed, stored in the arena (the text is not empty).
    ChunkArena::Blob compress(std::string_view text);
    // Writes the `size` bytes that `blob` holds behind the end of `into`,
    // which then has room for `extraRoom` more; a blob that does not give
    // back its size is a broken store, and the program stops.
    void decompress(const ChunkArena::Blob &blob, std::size_t size, TextBuffer &into,
                    std::size_t extraRoom);

    // Gives back the scratch buffer (for an operation that found no memory).
    void releaseScratch() noexcept;
    std::size_t memoryUsed() const;

private:
    ChunkArena &m_arena;
    const std::size_t m_chunkBytes;
    ZSTD_CCtx_s *m_compressor = nullptr;
    ZSTD_DCtx_s *m_decompressor = nullptr;
    TextBuffer m_scratch;
};
