// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/log_units.h"

// moc, which reads the headers its Q_OBJECT sources include, cannot parse
// <compare>; the compiler needs it.
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <cstdint>
#include <optional>

// A place in the log's text: a line, and a byte offset into that line's UTF-8
// (0 ... the line's byte length). Columns always fall on character
// boundaries when they come from the view; the store itself only counts bytes.
struct LogPosition {
    LineIndex line;
    ByteColumn byteColumn;
    friend bool operator==(const LogPosition &, const LogPosition &) = default;
    friend auto operator<=>(const LogPosition &, const LogPosition &) = default;
};

// An amount of text: its line breaks, bytes and UTF-16 units, and the bytes
// behind its last line break (all of them when it has none), which say where
// it ends.
struct LogExtent {
    std::int64_t lines = 0; // line breaks
    std::int64_t bytes = 0;
    std::int64_t utf16Units = 0;
    std::int64_t lastLineBytes = 0;

    // Where this text ends when it starts at `start`.
    LogPosition endFrom(LogPosition start) const
    {
        return lines == 0 ? LogPosition{start.line, start.byteColumn + bytes}
                          : LogPosition{start.line + lines, ByteColumn(lastLineBytes)};
    }
    friend bool operator==(const LogExtent &, const LogExtent &) = default;
};

// The size of the whole text: its lines (one more than its line breaks), its
// bytes and its UTF-16 units.
struct LogTotals {
    std::int64_t lines = 1;
    std::int64_t bytes = 0;
    std::int64_t utf16Units = 0;
    friend bool operator==(const LogTotals &, const LogTotals &) = default;
};

// What one change of the log's text did, as every operation that changes it
// returns: an edit, an append, clear(), setCapacity().
//
// The change replaced the text `removed` that started at `at` by the text
// `inserted`; `at` and `utf16Offset` (the same place in UTF-16 units of the
// whole text) are in the text as it stood before the change. Then the
// capacity rule ran once and took `dropped.lines` whole lines, of
// `dropped.bytes` bytes and `dropped.utf16Units` units, from the front. A
// reader that keeps positions or counts applies the replacement first, then
// removes `dropped.lines` lines from the front; nothing else changed. For an
// append, `at` is the old end; for clear(), everything was removed; for
// setCapacity(), only lines were dropped.
//
// The counts are the store's own and exact: `before` is the size of the
// whole text before the change, and after() == before - removed + inserted -
// dropped, for lines, bytes and UTF-16 units alike. Whoever follows a change
// reads the old size here rather than work it back from the new one. An
// edit's record is the edit as asked for (clamped to the text): the store
// takes only well-formed text at character starts, so no character outside
// it changes.
struct LogChange {
    LogPosition at;
    Utf16Offset utf16Offset;
    LogExtent removed;
    LogExtent inserted;
    LogExtent dropped;
    LogTotals before;

    LogTotals after() const
    {
        const auto size = [this](std::int64_t was, std::int64_t LogExtent::*count) {
            return was - removed.*count + inserted.*count - dropped.*count;
        };
        return {size(before.lines, &LogExtent::lines), size(before.bytes, &LogExtent::bytes),
                size(before.utf16Units, &LogExtent::utf16Units)};
    }
    // The index of the last line before the change.
    LineIndex lastLineBefore() const { return LineIndex(before.lines - 1); }

    // The ends of the removed text (before the change) and of the inserted
    // text (after it, in the line numbers before the drop).
    LogPosition removedEnd() const { return removed.endFrom(at); }
    LogPosition insertedEnd() const { return inserted.endFrom(at); }

    // Where a place that stood at `p` before the change stands once the
    // replacement is made, in the line numbers before the drop: in front of
    // `at` (or at it) it stays, inside the removed text it goes behind the
    // inserted text, behind the removed text it moves along with its text.
    LogPosition afterReplacement(LogPosition p) const
    {
        if (p <= at)
            return p;
        const LogPosition removedTo = removedEnd();
        const LogPosition insertedTo = insertedEnd();
        if (p < removedTo)
            return insertedTo;
        if (p.line == removedTo.line)
            return {insertedTo.line, insertedTo.byteColumn + (p.byteColumn - removedTo.byteColumn)};
        return {p.line + inserted.lines - removed.lines, p.byteColumn};
    }
    // Where a place that stood at `p` after the replacement stands once the
    // dropped lines are gone: the start of the text if it was in them.
    LogPosition afterDrop(LogPosition p) const
    {
        if (p.line < LineIndex(dropped.lines))
            return LogPosition{};
        return {p.line - dropped.lines, p.byteColumn};
    }
    // Both: where a place that stood at `p` before the change stands after it.
    LogPosition moved(LogPosition p) const { return afterDrop(afterReplacement(p)); }
    // Where a line that something keeps by its number (a row on screen, a
    // line waiting to be read out) stands after the change: on a line the
    // replacement touched it keeps its number, behind it it moves along with
    // its text; none when the capacity rule dropped it.
    std::optional<LineIndex> movedLine(LineIndex line) const
    {
        const LineIndex replaced = afterReplacement({line, ByteColumn(0)}).line;
        if (replaced < LineIndex(dropped.lines))
            return std::nullopt;
        return replaced - dropped.lines;
    }
};
