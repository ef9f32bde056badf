// SPDX-License-Identifier: MIT
#include "log/store/chunk_text.h"

#include "log/store/line_breaks.h"
#include "log/store/vector_room.h"

#include <algorithm>
#include <new>

std::size_t ChunkText::lineOfByte(std::size_t at) const
{
    return std::size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
}

void ChunkText::reset() noexcept
{
    bytes.clear();
    starts.resize(1);
    starts[0] = 0;
}

void ChunkText::giveBackStarts() noexcept
{
    if (starts.capacity() > 65536 && starts.size() < starts.capacity() / 4) {
        try {
            Starts(starts).swap(starts);
        } catch (const std::bad_alloc &) {
        }
    }
}

std::shared_ptr<ChunkText> ChunkText::copy(std::size_t extraRoom) const
{
    auto copied = std::make_shared<ChunkText>();
    copied->bytes.room(bytes.size() + extraRoom);
    copied->bytes.append(bytes.view());
    copied->starts = starts;
    return copied;
}

std::int64_t ChunkText::replace(std::size_t from, std::size_t to, std::string_view inserted,
                                std::int64_t insertedBreaks)
{
    const auto index = [this](std::size_t at) {
        return std::size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin());
    };
    const std::size_t gone = index(from);
    const std::size_t kept = index(to);
    const std::size_t removed = to - from;
    // The memory first: the new line starts, and room for the bytes.
    Starts added;
    if (insertedBreaks > 0) {
        added.reserve(std::size_t(insertedBreaks));
        appendLineStarts(inserted.data(), 0, inserted.size(), added);
    }
    reserveMore(starts, added.size());
    if (inserted.size() > removed)
        bytes.room(inserted.size() - removed);

    // Nothing fails from here on.
    bytes.replace(from, removed, inserted);
    for (std::size_t i = kept; i < starts.size(); ++i)
        starts[i] = starts[i] - removed + inserted.size();
    starts.erase(starts.begin() + std::ptrdiff_t(gone), starts.begin() + std::ptrdiff_t(kept));
    for (std::size_t &start : added)
        start += from;
    starts.insert(starts.begin() + std::ptrdiff_t(gone), added.begin(), added.end());
    return std::int64_t(kept - gone);
}

void ChunkText::eraseFront(std::size_t size, std::size_t lines) noexcept
{
    bytes.erase(0, size);
    starts.erase(starts.begin(), starts.begin() + std::ptrdiff_t(lines));
    for (std::size_t &start : starts)
        start -= size;
}
