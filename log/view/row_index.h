// SPDX-License-Identifier: MIT
#pragma once

// How many display rows the log's lines take, as far as they are known: the
// scroll bar counts these rows. A line that has not been laid out at the
// current width counts as one row, a line that has counts its real rows, as
// Qt's plain-text layout counts the blocks of a document. So the bar is exact
// where the operator has looked and costs nothing elsewhere, however many
// lines the log holds.
//
// Only lines of more than one row are kept, and no more than a bound of them:
// past it, those furthest from where the operator looks are forgotten and
// count as one row again. Plain C++: lines are indexes of the text's lines.

#include "log/store/log_units.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class RowIndex {
public:
    static constexpr std::size_t kMaxKnownLines = std::size_t(1) << 14;

    // A display row counted over the whole text: the line that holds it and
    // the row within that line.
    struct LineRow {
        LineIndex line;
        std::int64_t rowInLine = 0;
        friend bool operator==(const LineRow &, const LineRow &) = default;
    };

    // Nothing is known any more (the width or the font changed).
    void clear();
    // A line was laid out: it takes `rows` display rows (at least one).
    void setRows(LineIndex line, std::int64_t rows);
    std::int64_t rowsOf(LineIndex line) const;

    // Rows of the lines before `line`, and of a text of `lineCount` lines.
    std::int64_t rowsBefore(LineIndex line) const;
    std::int64_t totalRows(std::int64_t lineCount) const
    {
        return rowsBefore(LineIndex(lineCount));
    }
    // The line that holds a row (counted from 0 over the whole text), clamped
    // to a text of `lineCount` lines.
    LineRow lineAtRow(std::int64_t row, std::int64_t lineCount) const;

    // The text changed: lines [from, to] became [from, from + (to - from) +
    // linesAdded]. What is known of those lines is forgotten; lines behind
    // them move along.
    void linesReplaced(LineIndex from, LineIndex to, std::int64_t linesAdded);
    // Lines from `line` on changed (an append to the last line, say).
    void forgetFrom(LineIndex line);
    // The first `count` lines went (the store's capacity rule): every line
    // moves up by `count`.
    void dropFront(std::int64_t count);
    // Keeps at most kMaxKnownLines, forgetting those furthest from `nearLine`.
    void trim(LineIndex nearLine);

    std::size_t knownLines() const { return m_known.size(); }

private:
    struct Known {
        std::int64_t line;
        std::int64_t extraRows; // rows beyond the one every line counts
    };
    std::vector<Known>::iterator find(std::int64_t line);
    std::vector<Known>::const_iterator find(std::int64_t line) const;
    // Extra rows of the known lines before entry `index`.
    std::int64_t extraBefore(std::size_t index) const;
    void changed() { m_prefixValid = false; }

    std::vector<Known> m_known; // by line
    // Extra rows of the known lines before each entry, rebuilt on demand.
    mutable std::vector<std::int64_t> m_prefix;
    mutable bool m_prefixValid = true;
};
