// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/chunk_text.h"
#include "log/store/count_tree.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The last chunk of the log, always plain: appends write into it, and once
// it holds a full chunk its leading lines are sealed (ChunkCutter).
//
// A LogLine may share its text (share()); every change then goes to a copy,
// or to a standby text made beforehand, so that clear() never fails.
//
// When memory runs out, each change is all or nothing: it throws
// std::bad_alloc with the text as it was.
class OpenChunk {
public:
    // Throws std::bad_alloc when not even its first room can be had.
    explicit OpenChunk(std::size_t chunkBytes);

    const ChunkText &text() const { return *m_text; }
    std::int64_t utf16Units() const { return m_units; }
    ChunkCounts counts() const
    {
        return ChunkCounts{std::int64_t(m_text->lineCount()) - 1,
                           std::int64_t(m_text->bytes.size()), m_units};
    }
    // The bytes behind the last line break.
    std::int64_t lastLineBytes() const
    {
        return std::int64_t(m_text->bytes.size() - m_text->starts.back());
    }

    // The text, shared with a reader (throws std::bad_alloc when the standby
    // text cannot be made).
    std::shared_ptr<const ChunkText> share() const;

    // Room for `size` bytes behind the end. (This and takeWritten() are
    // inline: they are on the path of every append.)
    char *room(std::size_t size)
    {
        return m_text.use_count() == 1 ? m_text->bytes.room(size) : own(size).bytes.room(size);
    }
    // Takes `size` bytes written into room() as part of the text, which make
    // `units` UTF-16 units; returns their counts.
    ChunkCounts takeWritten(std::size_t size, std::int64_t units)
    {
        const std::int64_t breaks = m_text->takeWritten(size);
        m_units += units;
        return ChunkCounts{breaks, std::int64_t(size), units};
    }

    // The text to change in place, with the change of its units told after.
    ChunkText &textForChange();
    void addUnits(std::int64_t units) { m_units += units; }
    // Ready for a whole new text: after this, setText() cannot fail.
    void prepareNewText();
    void setText(TextBuffer bytes, ChunkText::Starts starts, std::int64_t units) noexcept;
    // Gives the memory of a text that held far more than a chunk back.
    void shrink() noexcept;

    // Empties the text. Never fails.
    void clear() noexcept;
    std::size_t memoryUsed() const;

private:
    // The text to change: the one the store alone holds.
    ChunkText &own(std::size_t extraRoom);
    std::size_t reserve() const;

    const std::size_t m_chunkBytes;
    std::shared_ptr<ChunkText> m_text;
    // Made before the text is first shared, so that a text can take its
    // place without memory of its own.
    mutable std::shared_ptr<ChunkText> m_standby;
    std::int64_t m_units = 0;
};
