// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/line_segment.h"
#include "log/view/log_document.h"

#include <QTextLine>

#include <compare>
#include <cstdint>

// A display row: a line, a segment of it and a row of that segment's layout.
struct RowPosition {
    LineIndex line;
    int segment = 0;
    int row = 0;
    friend bool operator==(const RowPosition &, const RowPosition &) = default;
    friend auto operator<=>(const RowPosition &, const RowPosition &) = default;
};

// The display rows of the text as the view shows them, laid out at the
// pane's width: what a LogCursor needs to step by rows (Up, Down, the start
// and end of a row) and to step through text as it is shown (with a preedit
// in it). LineLayouts gives them; a cursor without them steps by lines.
class DisplayRows {
public:
    // A segment of a line, laid out, with any preedit in it.
    virtual const LineSegment &segment(LineIndex line, int index) const = 0;
    virtual RowPosition rowOf(LogPosition position) const = 0;
    // The next and previous display row; false at either end of the text.
    virtual bool nextRow(RowPosition &row) const = 0;
    virtual bool previousRow(RowPosition &row) const = 0;
    // The text a display row shows: from its first character to behind its
    // last (a row that wraps at a blank holds the blank).
    virtual TextRange rowRange(const RowPosition &row) const = 0;
    // The place in a display row nearest to x (pixels from the row's left),
    // and back: the x of a place in its row.
    virtual LogPosition
    positionInRow(const RowPosition &row, qreal x,
                  QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters) const = 0;
    virtual qreal xInRow(LogPosition position) const = 0;

protected:
    ~DisplayRows() = default;
};
