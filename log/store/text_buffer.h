// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/allocation_gate.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

// A growable byte buffer for the log's plain chunks. Unlike std::string it
// can hand out room to write into without filling it first (the receive path
// writes its hex dump straight in), and it grows with realloc, which moves
// very large lines without copying them.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    TextBuffer(TextBuffer &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    TextBuffer &operator=(TextBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~TextBuffer() { std::free(m_data); }

    char *data() { return m_data; }
    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {m_data, m_size}; }
    std::string_view view(std::size_t from, std::size_t to) const
    {
        return {m_data + from, to - from};
    }

    // Room for at least `extra` more bytes behind the end; returns where they
    // go (never null, even for none).
    char *room(std::size_t extra)
    {
        if (m_capacity - m_size < extra || !m_data)
            grow(m_size + (extra > 0 ? extra : 1));
        return m_data + m_size;
    }
    // The size after writing into room().
    void setSize(std::size_t size) { m_size = size; }
    void clear() { m_size = 0; }

    void append(std::string_view bytes)
    {
        if (bytes.empty())
            return;
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        m_size += bytes.size();
    }
    // Replaces `count` bytes at `at` by `bytes` (which must not point into
    // this buffer). Either all of it or, when it cannot grow, nothing.
    void replace(std::size_t at, std::size_t count, std::string_view bytes)
    {
        if (bytes.size() > count)
            room(bytes.size() - count);
        if (bytes.size() != count)
            std::memmove(m_data + at + bytes.size(), m_data + at + count, m_size - at - count);
        if (!bytes.empty())
            std::memcpy(m_data + at, bytes.data(), bytes.size());
        m_size = m_size - count + bytes.size();
    }
    void erase(std::size_t at, std::size_t count)
    {
        std::memmove(m_data + at, m_data + at + count, m_size - at - count);
        m_size -= count;
    }

    // Gives back memory when far more is reserved than `keep` needs (never
    // fails: without memory to move to, it keeps what it has).
    void shrinkTo(std::size_t keep)
    {
        if (keep < m_size)
            keep = m_size;
        if (m_capacity <= 2 * keep + 4096)
            return;
        if (keep == 0) {
            std::free(m_data);
            m_data = nullptr;
            m_capacity = 0;
            return;
        }
        if (void *data = std::realloc(m_data, keep)) {
            m_data = static_cast<char *>(data);
            m_capacity = keep;
        }
    }

private:
    void grow(std::size_t needed)
    {
        std::size_t capacity = m_capacity + m_capacity / 2;
        if (capacity < needed)
            capacity = needed;
        AllocationGate::check();
        void *data = std::realloc(m_data, capacity);
        if (!data)
            throw std::bad_alloc();
        m_data = static_cast<char *>(data);
        m_capacity = capacity;
    }

    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
