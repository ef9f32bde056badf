// SPDX-License-Identifier: MIT
#pragma once

// A line of the log in segments: at most kSegmentBytes bytes each, so that a
// line of any length (a pasted 100 MB line) costs no more to show or step
// through than the part of it that is looked at. A segment ends after the
// last blank in its final kSeamSearchBytes, or else at the last character
// boundary before the limit; a seam therefore never splits a UTF-8 sequence
// or a surrogate pair. Lines shorter than a segment (every line the program
// writes) have no seam at all.

#include "log/store/log_units.h"

#include <QString>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// One segment of a line: its text, and a layout of it.
struct LineSegment {
    static constexpr std::int64_t kSegmentBytes = 4096;
    static constexpr std::int64_t kSeamSearchBytes = 128;

    LineIndex line;
    int index = 0;
    bool last = true;     // the line's last segment
    ByteColumn byteStart; // columns of the line that it covers
    ByteColumn byteEnd;
    QString text;                         // without any preedit
    std::vector<std::int32_t> unitToByte; // empty when the text is ASCII
    QTextLayout layout;
    int preeditAt = -1; // unit at which the preedit shows, or -1
    int preeditLength = 0;
    std::uint64_t lastUse = 0;

    int rows() const { return layout.lineCount(); }
    QTextLine row(int r) const { return layout.lineAt(r); }

    // Between columns of the line (byteStart ... byteEnd) and units of text.
    int unitOfByteColumn(ByteColumn column) const;
    ByteColumn byteColumnOfUnit(int unit) const;
    // Between units of text and cursor positions of the layout, which count
    // the preedit as well. A position inside the preedit maps to its start.
    int layoutPosition(int unit) const;
    int unitOfLayoutPosition(int position) const;
    // The row that holds a column.
    int rowOfByteColumn(ByteColumn column) const;
};

// The segments of a line's UTF-8 `bytes`: how many, where segment `index`
// starts, and which one holds a column (a seam belongs to the segment behind it).
int segmentCount(std::string_view bytes);
ByteColumn segmentStart(std::string_view bytes, int index);
int segmentOfByteColumn(std::string_view bytes, ByteColumn column);

// Segment `index` of line `line`, whose UTF-8 is `bytes`: its text, and a
// layout that holds the text but has no rows yet. Enough to step through it
// by characters and words; laying it out is the caller's.
std::unique_ptr<LineSegment> makeLineSegment(std::string_view bytes, LineIndex line, int index);
