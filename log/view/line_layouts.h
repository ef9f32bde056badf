// SPDX-License-Identifier: MIT
#pragma once

// The display rows of the log's lines, laid out only for the lines that are
// looked at and kept in a small cache. Each line is laid out in segments
// (line_segment.h), each with a QTextLayout of its own. The price of the
// seams: the row before a seam ends there even when more of the line would
// have fitted on it.

#include "log/view/display_rows.h"
#include "log/view/log_document.h"
#include "log/view/preedit.h"
#include "log/view/row_index.h"

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The laid-out rows of the lines that are looked at, in a small cache, and
// what is known of every line's rows for the scroll bar (RowIndex). Reading
// is const: laying out is a cache behind it. A segment handed out stays
// valid until the text, the width, the font or the preedit changes, or the
// cache is trimmed.
//
// The layouts follow the document's changes: the lines a change touched are
// laid out again when next read, the lines behind it move along, and what
// is known of their rows with them. Following needs no memory.
class LineLayouts final : public DisplayRows, private LogChangeListener {
public:
    static constexpr std::int64_t kSegmentBytes = LineSegment::kSegmentBytes;

    explicit LineLayouts(const LogDocument &document);
    LineLayouts(const LineLayouts &) = delete;
    LineLayouts &operator=(const LineLayouts &) = delete;

    // Every change drops the layouts made for the old values.
    void setFont(const QFont &font);
    void setWidth(qreal width);
    // The composition to show (the input control's), or none. Called again
    // whenever it changed: the lines it left and entered are laid out anew.
    void setPreedit(const Preedit *preedit);

    int segmentCount(LineIndex line) const;
    int segmentOfByteColumn(LineIndex line, ByteColumn column) const;
    const LineSegment &segment(LineIndex line, int index) const override;
    const LineSegment &segmentAt(LogPosition position) const
    {
        return segment(position.line, segmentOfByteColumn(position.line, position.byteColumn));
    }
    const LineSegment &segmentOf(const RowPosition &row) const
    {
        return segment(row.line, row.segment);
    }

    bool nextRow(RowPosition &row) const override;
    bool previousRow(RowPosition &row) const override;
    RowPosition rowOf(LogPosition position) const override;
    RowPosition lastRow() const;
    qreal rowHeight(const RowPosition &row) const;
    TextRange rowRange(const RowPosition &row) const override;
    LogPosition positionInRow(
        const RowPosition &row, qreal x,
        QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters) const override;
    qreal xInRow(LogPosition position) const override;

    // Display rows counted within a line, over all its segments (those not
    // laid out yet are estimated from their length), and back.
    std::int64_t rowsOfLine(LineIndex line) const;
    std::int64_t rowInLine(const RowPosition &row) const;
    RowPosition rowPositionInLine(LineIndex line, std::int64_t rowInLine) const;
    // What is known of every line's rows.
    const RowIndex &rowIndex() const { return m_rows; }

    // Nothing laid out is kept (as after a change of width).
    void clear();
    // Keeps the caches small: drops the least recently used layouts, and
    // what is known of rows far from `nearLine`.
    void trim(LineIndex nearLine);

private:
    void documentChanged(const LogChange &change) noexcept override;
    // Lines from `line` on changed; applied at the next read, so that a
    // flood of appends costs nothing here.
    void markStaleFrom(LineIndex line);
    std::unique_ptr<LineSegment> build(LineIndex line, int index) const;
    void applyStale() const;
    qreal estimatedRows(std::int64_t bytes) const;
    // Rows of a segment not laid out, estimated by its nominal length
    // (index * kSegmentBytes on): its seams move by less than
    // kSeamSearchBytes, and no scan of the line is needed to place them.
    std::int64_t estimatedSegmentRows(std::int64_t lineBytes, int index) const;
    // Rows of a segment: real if it is laid out, else estimated.
    std::int64_t segmentRows(LineIndex line, int index, std::int64_t lineBytes) const;
    // Rows of the segments before `end` of a line of several: the estimate
    // for them all, corrected by the laid-out ones, which the cache bounds
    // in number. A line of 100 MB has 25 000 segments; this is asked after
    // every keystroke in it.
    std::int64_t rowsBeforeSegment(LineIndex line, int end) const;

    struct Key {
        LineIndex line;
        int index;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &k) const
        {
            return std::hash<std::int64_t>()(k.line.index() * 131 + k.index);
        }
    };

    const LogDocument &m_document;
    QFont m_font;
    qreal m_width = 100;
    qreal m_averageCharWidth = 6;
    mutable std::unordered_map<Key, std::unique_ptr<LineSegment>, KeyHash> m_cache;
    mutable std::uint64_t m_clock = 0;
    mutable std::optional<LineIndex> m_staleFrom;
    mutable RowIndex m_rows;
    const Preedit *m_preedit = nullptr;
    LogChangeRegistration m_listening{m_document, LogChangeStage::Layouts, *this};
};
