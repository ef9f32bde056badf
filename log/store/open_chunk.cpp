// SPDX-License-Identifier: MIT
#include "log/store/open_chunk.h"

#include <algorithm>
#include <utility>

OpenChunk::OpenChunk(std::size_t chunkBytes)
    : m_chunkBytes(chunkBytes)
    , m_text(std::make_shared<ChunkText>())
{
    m_text->bytes.room(reserve());
}

std::size_t OpenChunk::reserve() const
{
    return std::min<std::size_t>(2 * m_chunkBytes, 1 << 20) + 4096;
}

std::shared_ptr<const ChunkText> OpenChunk::share() const
{
    if (!m_standby)
        m_standby = std::make_shared<ChunkText>();
    return m_text;
}

ChunkText &OpenChunk::own(std::size_t extraRoom)
{
    if (m_text.use_count() > 1) {
        // The standby is there: the text is shared.
        ChunkText &copy = *m_standby;
        copy.reset();
        copy.bytes.room(m_text->bytes.size() + std::max(extraRoom, reserve()));
        copy.bytes.append(m_text->bytes.view());
        copy.starts = m_text->starts;
        m_text = std::exchange(m_standby, nullptr);
    }
    return *m_text;
}

ChunkText &OpenChunk::textForChange()
{
    return own(0);
}

void OpenChunk::prepareNewText()
{
    if (m_text.use_count() > 1 && !m_standby)
        m_standby = std::make_shared<ChunkText>();
}

void OpenChunk::setText(TextBuffer bytes, ChunkText::Starts starts, std::int64_t units) noexcept
{
    if (m_text.use_count() > 1)
        m_text = std::exchange(m_standby, nullptr);
    m_text->bytes = std::move(bytes);
    m_text->starts.swap(starts);
    m_text->giveBackStarts();
    m_units = units;
}

void OpenChunk::shrink() noexcept
{
    m_text->bytes.shrinkTo(reserve());
    m_text->giveBackStarts();
}

void OpenChunk::clear() noexcept
{
    if (m_text.use_count() > 1)
        m_text = std::exchange(m_standby, nullptr);
    m_text->reset();
    m_units = 0;
    shrink();
}

std::size_t OpenChunk::memoryUsed() const
{
    std::size_t bytes = m_text->memory();
    if (m_standby)
        bytes += m_standby->memory() + sizeof(ChunkText);
    return bytes;
}
