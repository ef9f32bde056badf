// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// What one chunk of the log holds: its line breaks, bytes and UTF-16 units.
struct ChunkCounts {
    std::int64_t breaks = 0;
    std::int64_t bytes = 0;
    std::int64_t units = 0;

    ChunkCounts &operator+=(const ChunkCounts &other)
    {
        breaks += other.breaks;
        bytes += other.bytes;
        units += other.units;
        return *this;
    }
    ChunkCounts &operator-=(const ChunkCounts &other)
    {
        breaks -= other.breaks;
        bytes -= other.bytes;
        units -= other.units;
        return *this;
    }
    friend ChunkCounts operator+(ChunkCounts a, const ChunkCounts &b) { return a += b; }
    friend ChunkCounts operator-(ChunkCounts a, const ChunkCounts &b) { return a -= b; }
    friend bool operator==(const ChunkCounts &, const ChunkCounts &) = default;
};

// A Fenwick tree of chunk counts: the sum of any prefix, a change of one
// chunk, a new chunk at the end, and the chunk that holds a given line or
// character, each in O(log n). Inserting or removing chunks elsewhere means
// rebuild(), which is linear in the number of chunks (no text is touched).
class CountTree {
public:
    std::size_t size() const { return m_tree.size(); }
    std::size_t capacityBytes() const { return m_tree.capacity() * sizeof(ChunkCounts); }
    void clear() { std::vector<ChunkCounts>().swap(m_tree); }
    std::vector<ChunkCounts> take() { return std::exchange(m_tree, {}); }

    // Room for `count` chunks, so that push() and rebuild() up to that many
    // cannot fail.
    void reserve(std::size_t count)
    {
        if (m_tree.capacity() < count)
            m_tree.reserve(std::max(count, 2 * m_tree.capacity()));
    }

    void push(const ChunkCounts &counts)
    {
        const std::size_t i = m_tree.size() + 1;
        // Node i sums the chunks (i - lowbit(i), i].
        ChunkCounts node = counts;
        const std::size_t low = i & (~i + 1);
        for (std::size_t j = i - 1; j > i - low; j -= j & (~j + 1))
            node += m_tree[j - 1];
        m_tree.push_back(node);
    }

    void add(std::size_t index, const ChunkCounts &delta)
    {
        for (std::size_t i = index + 1; i <= m_tree.size(); i += i & (~i + 1))
            m_tree[i - 1] += delta;
    }

    // Sum of the chunks [0, count).
    ChunkCounts prefix(std::size_t count) const
    {
        ChunkCounts sum;
        for (std::size_t i = count; i > 0; i -= i & (~i + 1))
            sum += m_tree[i - 1];
        return sum;
    }

    // The largest count of leading chunks whose `field` sums to at most
    // `position`, with that sum: so chunk `count` holds `position` (or it is
    // beyond every chunk when count == size()).
    struct Found {
        std::size_t count = 0;
        ChunkCounts before;
    };
    Found find(std::int64_t position, std::int64_t ChunkCounts::*field) const
    {
        Found found;
        std::size_t step = 1;
        while (step * 2 <= m_tree.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            const std::size_t next = found.count + step;
            if (next <= m_tree.size() &&
                found.before.*field + m_tree[next - 1].*field <= position) {
                found.count = next;
                found.before += m_tree[next - 1];
            }
        }
        return found;
    }

    // Builds the tree anew from every chunk's own counts, in order (needs no
    // memory for as many chunks as it held, or as reserve() made room for).
    template<typename Range, typename Counts> void rebuild(const Range &chunks, Counts countsOf)
    {
        m_tree.clear();
        m_tree.reserve(chunks.size());
        for (const auto &chunk : chunks)
            m_tree.push_back(countsOf(chunk));
        const std::size_t n = m_tree.size();
        for (std::size_t i = 1; i <= n; ++i) {
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= n)
                m_tree[parent - 1] += m_tree[i - 1];
        }
    }

private:
    std::vector<ChunkCounts> m_tree; // node i (1-based) at m_tree[i - 1]
};
