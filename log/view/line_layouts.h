// SPDX-License-Identifier: MIT
#pragma once

// The display rows of the log's lines, laid out only for the lines that are
// looked at and kept in a small cache.
//
// A line is laid out in segments of at most kSegmentBytes bytes, each with a
// QTextLayout of its own, so that a line of any length (a pasted 100 MB line)
// costs no more to show than the part of it that is on screen. A segment
// ends after the last blank in its final kSeamSearchBytes, or else at the
// last character boundary before the limit; a seam therefore never splits a
// UTF-8 sequence or a surrogate pair. The price: the row before a seam ends
// there even when more of the line would have fitted on it. Lines shorter
// than a segment (every line the program writes) have no seam at all.

#include "log/store/log_store.h"

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <compare>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// A display row: a line, a segment of it and a row of that segment's layout.
struct RowPosition {
    std::int64_t line = 0;
    int segment = 0;
    int row = 0;
    friend bool operator==(const RowPosition &, const RowPosition &) = default;
    friend auto operator<=>(const RowPosition &, const RowPosition &) = default;
};

// One laid-out segment of a line.
struct LineSegment {
    std::int64_t line = 0;
    int index = 0;
    bool last = true;           // the line's last segment
    std::int64_t byteStart = 0; // columns of the line that it covers
    std::int64_t byteEnd = 0;
    QString text;                         // without any preedit
    std::vector<std::int32_t> unitToByte; // empty when the text is ASCII
    QTextLayout layout;
    int preeditAt = -1; // unit at which the preedit shows, or -1
    int preeditLength = 0;
    std::uint64_t lastUse = 0;

    int rows() const { return layout.lineCount(); }
    QTextLine row(int r) const { return layout.lineAt(r); }
    qreal height() const;

    // Between columns of the line (byteStart ... byteEnd) and units of text.
    int unitOfColumn(std::int64_t column) const;
    std::int64_t columnOfUnit(int unit) const;
    // Between units of text and cursor positions of the layout, which count
    // the preedit as well. A position inside the preedit maps to its start.
    int layoutPosition(int unit) const;
    int unitOfLayoutPosition(int position) const;
    // The row that holds a column.
    int rowOfColumn(std::int64_t column) const;
};

class LineLayouts {
public:
    static constexpr std::int64_t kSegmentBytes = 4096;
    static constexpr std::int64_t kSeamSearchBytes = 128;

    explicit LineLayouts(LogStore &store);

    // Every change drops the layouts made for the old values.
    void setFont(const QFont &font);
    void setWidth(qreal width);
    qreal width() const { return m_width; }
    // Text being composed by an input method, shown at a column.
    void setPreedit(LogPosition at, const QString &text,
                    const QList<QTextLayout::FormatRange> &formats);
    bool hasPreedit() const { return !m_preedit.isEmpty(); }

    int segmentCount(std::int64_t line);
    int segmentOfColumn(std::int64_t line, std::int64_t column);
    // The laid-out segment; the reference stays valid until trim(),
    // invalidate*() or clear().
    LineSegment &segment(std::int64_t line, int index);
    LineSegment &segmentAt(LogPosition position)
    {
        return segment(position.line, segmentOfColumn(position.line, position.column));
    }
    LineSegment &segmentOf(const RowPosition &row) { return segment(row.line, row.segment); }

    // The next and previous display row; false at either end of the text.
    bool nextRow(RowPosition &row);
    bool previousRow(RowPosition &row);
    RowPosition rowOf(LogPosition position);
    RowPosition lastRow();
    qreal rowHeight(const RowPosition &row);

    // Layouts of lines from `line` on are stale (the text changed there).
    void invalidateFrom(std::int64_t line);
    void invalidateLine(std::int64_t line);
    void clear();
    // Keeps the cache small: drops the least recently used layouts.
    void trim();
    std::size_t cachedCount() const { return m_cache.size(); }

private:
    std::int64_t boundary(std::string_view line, std::int64_t index) const;
    std::unique_ptr<LineSegment> build(std::int64_t line, int index);

    struct Key {
        std::int64_t line;
        int index;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &k) const
        {
            return std::hash<std::int64_t>()(k.line * 131 + k.index);
        }
    };

    LogStore &m_store;
    QFont m_font;
    qreal m_width = 100;
    std::unordered_map<Key, std::unique_ptr<LineSegment>, KeyHash> m_cache;
    std::uint64_t m_clock = 0;
    LogPosition m_preeditAt;
    QString m_preedit;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};
