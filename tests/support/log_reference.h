// SPDX-License-Identifier: MIT
#pragma once

// The log's text kept as plainly as possible, one string per line, for the
// log store's test and fuzz target to check every result against, and the
// comparison of a store with it.

#include "log/store/log_store.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LogReference {
public:
    std::vector<std::string> lines{std::string()};
    std::int64_t dropped = 0;

    // UTF-16 units, byte by byte: a byte that does not continue a sequence is
    // one, a four-byte lead is one more.
    static std::int64_t units(std::string_view bytes)
    {
        std::int64_t count = 0;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte & 0xC0) != 0x80)
                ++count;
            if (byte >= 0xF0)
                ++count;
        }
        return count;
    }

    std::string text() const
    {
        std::string all;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                all += '\n';
            all += lines[i];
        }
        return all;
    }

    std::int64_t characterCount() const
    {
        std::int64_t count = std::int64_t(lines.size()) - 1;
        for (const std::string &line : lines)
            count += units(line);
        return count;
    }

    LogPosition clamp(LogPosition at) const
    {
        if (at.line < 0)
            return LogPosition{0, 0};
        if (at.line >= std::int64_t(lines.size()))
            return LogPosition{std::int64_t(lines.size()) - 1, std::int64_t(lines.back().size())};
        at.column = std::clamp<std::int64_t>(at.column, 0, std::int64_t(lines[at.line].size()));
        return at;
    }

    void append(std::string_view bytes)
    {
        insert(LogPosition{std::int64_t(lines.size()), 0}, bytes);
    }

    LogPosition insert(LogPosition at, std::string_view bytes)
    {
        at = clamp(at);
        const std::string line = lines[at.line];
        const std::string joined =
            line.substr(0, at.column) + std::string(bytes) + line.substr(at.column);
        const std::vector<std::string> parts = split(joined);
        lines.erase(lines.begin() + at.line);
        lines.insert(lines.begin() + at.line, parts.begin(), parts.end());
        const std::int64_t lastLine = at.line + std::int64_t(parts.size()) - 1;
        const std::int64_t tail = std::int64_t(line.size()) - at.column;
        return LogPosition{lastLine, std::int64_t(lines[lastLine].size()) - tail};
    }

    void remove(LogPosition from, LogPosition to)
    {
        from = clamp(from);
        to = clamp(to);
        if (to < from)
            std::swap(from, to);
        const std::string joined =
            lines[from.line].substr(0, from.column) + lines[to.line].substr(to.column);
        lines.erase(lines.begin() + from.line + 1, lines.begin() + to.line + 1);
        lines[from.line] = joined;
    }

    void clear() { lines.assign(1, std::string()); }

    // The capacity rule took the first `count` lines.
    void dropFront(std::int64_t count)
    {
        lines.erase(lines.begin(), lines.begin() + count);
        dropped += count;
    }

    std::int64_t characterOffset(std::int64_t index) const
    {
        std::int64_t offset = 0;
        for (std::int64_t i = 0; i < index; ++i)
            offset += units(lines[i]) + 1;
        return offset;
    }

private:
    static std::vector<std::string> split(const std::string &text)
    {
        std::vector<std::string> parts(1);
        for (const char c : text) {
            if (c == '\n')
                parts.emplace_back();
            else
                parts.back() += c;
        }
        return parts;
    }
};

// Brings the reference up to the lines the store has dropped, then compares
// everything the store can say about its text. Returns the first difference,
// or an empty string. The reference must hold fewer lines than the store
// dropped only when the store keeps nothing of them, as the capacity rule
// guarantees.
inline std::string logDifference(LogStore &store, LogReference &reference)
{
    if (store.droppedLines() < reference.dropped)
        return "droppedLines went down";
    const std::int64_t newlyDropped = store.droppedLines() - reference.dropped;
    if (newlyDropped >= std::int64_t(reference.lines.size()))
        return "the capacity rule dropped the last line";
    reference.dropFront(newlyDropped);

    const auto number = [](std::int64_t n) { return std::to_string(n); };
    if (store.lineCount() != std::int64_t(reference.lines.size()))
        return "lineCount " + number(store.lineCount()) + ", expected " +
               number(std::int64_t(reference.lines.size()));
    const std::int64_t bytes = std::int64_t(reference.text().size());
    if (store.byteCount() != bytes)
        return "byteCount " + number(store.byteCount()) + ", expected " + number(bytes);
    const std::int64_t characters = reference.characterCount();
    if (store.characterCount() != characters)
        return "characterCount " + number(store.characterCount()) + ", expected " +
               number(characters);

    // Offsets are checked on every line of a short text, on a sample of a
    // long one (each check may scan a chunk).
    const std::int64_t stride =
        std::max<std::int64_t>(1, std::int64_t(reference.lines.size()) / 1000);
    std::int64_t offset = 0;
    for (std::int64_t i = 0; i < std::int64_t(reference.lines.size()); ++i) {
        const std::string &expected = reference.lines[i];
        if (store.line(i) != expected)
            return "line " + number(i) + " is \"" + std::string(store.line(i)) + "\", expected \"" +
                   expected + "\"";
        const std::int64_t end = offset + LogReference::units(expected);
        if (i % stride != 0) {
            offset = end + 1;
            continue;
        }
        if (store.characterOffset(i) != offset)
            return "characterOffset(" + number(i) + ") " + number(store.characterOffset(i)) +
                   ", expected " + number(offset);
        // Both ends of the line, its break included, belong to it.
        for (const std::int64_t at : {offset, end}) {
            if (store.lineAtCharacter(at) != i)
                return "lineAtCharacter(" + number(at) + ") " + number(store.lineAtCharacter(at)) +
                       ", expected " + number(i);
        }
        offset = end + 1;
    }
    const std::int64_t last = std::int64_t(reference.lines.size()) - 1;
    if (store.lineAtCharacter(-1) != 0 || store.lineAtCharacter(characters + 1) != last)
        return "lineAtCharacter does not clamp to the text";
    if (!store.line(-1).empty() || !store.line(last + 1).empty())
        return "a line outside the text is not empty";
    return {};
}
