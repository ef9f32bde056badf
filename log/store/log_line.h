// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

struct ChunkText;

// One line of the log as read from the store, without its line break: its
// bytes, and a share of the chunk that holds them, so that they stay as they
// are for as long as the LogLine is held, whatever the store reads or
// changes meanwhile. Copies are cheap (they share the chunk).
//
// The bytes come out of an lvalue only: a view taken from a temporary
// LogLine would outlive its share, so that does not compile.
class LogLine {
public:
    LogLine() = default;
    LogLine(std::shared_ptr<const ChunkText> chunk, std::string_view bytes)
        : m_chunk(std::move(chunk))
        , m_bytes(bytes)
    {
    }

    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    char operator[](std::size_t index) const { return m_bytes[index]; }
    char back() const { return m_bytes.back(); }

    std::string_view view() const & { return m_bytes; }
    std::string_view view() const && = delete;
    operator std::string_view() const & { return m_bytes; }
    operator std::string_view() const && = delete;
    std::string_view substr(std::size_t from, std::size_t count = std::string_view::npos) const &
    {
        return m_bytes.substr(from, count);
    }
    std::string_view substr(std::size_t from,
                            std::size_t count = std::string_view::npos) const && = delete;

    friend bool operator==(const LogLine &line, std::string_view bytes)
    {
        return line.m_bytes == bytes;
    }

private:
    std::shared_ptr<const ChunkText> m_chunk;
    std::string_view m_bytes;
};
