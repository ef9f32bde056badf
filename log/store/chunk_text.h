// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/line_breaks.h"
#include "log/store/text_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

// One chunk of the log in plain form: its bytes and where each of its lines
// starts. The open chunk is one; a sealed chunk is one while it is in the
// cache. A LogLine that was read from it shares it, so that its bytes stay
// as they are while the line is held: the store changes a chunk text only
// when it is its only owner, and otherwise changes a copy.
struct ChunkText {
    using Starts = std::vector<std::size_t>;

    TextBuffer bytes;
    Starts starts{0}; // 0, then one past every line break

    std::size_t lineCount() const { return starts.size(); }
    std::size_t lineEnd(std::size_t line) const
    {
        return line + 1 < starts.size() ? starts[line + 1] - 1 : bytes.size();
    }
    std::string_view line(std::size_t line) const
    {
        return bytes.view(starts[line], lineEnd(line));
    }
    // The line that holds byte `at` (a line break belongs to the line it ends).
    std::size_t lineOfByte(std::size_t at) const;
    std::size_t memory() const
    {
        return bytes.capacity() + starts.capacity() * sizeof(std::size_t);
    }

    // Empty, keeping the memory of the bytes.
    void reset() noexcept;
    // Gives back the memory of a line-start list that once held far more
    // (without memory for the smaller copy it keeps the list as it is).
    void giveBackStarts() noexcept;

    // A copy of its own, with room for `extraRoom` more bytes; throws
    // std::bad_alloc when there is no memory for it.
    std::shared_ptr<ChunkText> copy(std::size_t extraRoom) const;

    // Takes `size` bytes written into bytes.room() as part of the text;
    // returns their line breaks. All of it or, when the line starts cannot
    // grow, nothing (std::bad_alloc). Inline: it is on the path of every
    // append.
    std::int64_t takeWritten(std::size_t size)
    {
        const std::size_t old = bytes.size();
        const std::size_t oldLines = starts.size();
        try {
            appendLineStarts(bytes.data(), old, old + size, starts);
        } catch (const std::bad_alloc &) {
            starts.resize(oldLines);
            throw;
        }
        bytes.setSize(old + size);
        return std::int64_t(starts.size() - oldLines);
    }
    // Replaces bytes[from, to) by `inserted`, which holds `insertedBreaks`
    // line breaks; returns the line breaks removed. All of it or, when memory
    // is short, nothing (std::bad_alloc).
    std::int64_t replace(std::size_t from, std::size_t to, std::string_view inserted,
                         std::int64_t insertedBreaks);
    // Removes the first `lines` whole lines, `size` bytes (a line start).
    void eraseFront(std::size_t size, std::size_t lines) noexcept;
};
