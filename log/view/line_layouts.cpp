// SPDX-License-Identifier: MIT
#include "log/view/line_layouts.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Layouts kept between paints: a tall pane's rows and the lines the caret and
// the accessibility layer visit around them.
constexpr std::size_t kCacheLimit = 384;
constexpr std::size_t kCacheKeep = 256;
} // namespace

LineLayouts::LineLayouts(const LogDocument &document)
    : m_document(document)
{
}

void LineLayouts::setFont(const QFont &font)
{
    if (font == m_font && font.resolveMask() == m_font.resolveMask())
        return;
    m_font = font;
    m_averageCharWidth = std::max<qreal>(1, QFontMetricsF(font).averageCharWidth());
    clear();
}

void LineLayouts::setWidth(qreal width)
{
    width = std::max<qreal>(width, 1);
    if (width == m_width)
        return;
    m_width = width;
    clear();
}

void LineLayouts::setPreedit(const Preedit *preedit)
{
    // Only the lines that show a composition, and the one it stands on now,
    // are laid out again.
    m_preedit = preedit;
    const std::optional<LineIndex> line =
        preedit && !preedit->isEmpty() ? std::optional(preedit->at.line) : std::nullopt;
    std::erase_if(m_cache, [line](const auto &entry) {
        return entry.second->preeditAt >= 0 || entry.first.line == line;
    });
}

int LineLayouts::segmentCount(LineIndex line) const
{
    const LogLine bytes = m_document.lineBytes(line);
    return ::segmentCount(bytes);
}

int LineLayouts::segmentOfByteColumn(LineIndex line, ByteColumn column) const
{
    const LogLine bytes = m_document.lineBytes(line);
    return ::segmentOfByteColumn(bytes, column);
}

std::unique_ptr<LineSegment> LineLayouts::build(LineIndex line, int index) const
{
    const LogLine bytes = m_document.lineBytes(line);
    std::unique_ptr<LineSegment> segment = makeLineSegment(bytes, line, index);
    QTextLayout &layout = segment->layout;
    layout.setFont(m_font);
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const LogPosition preeditAt = m_preedit ? m_preedit->at : LogPosition{};
    if (m_preedit && !m_preedit->isEmpty() && preeditAt.line == line &&
        preeditAt.byteColumn >= segment->byteStart &&
        (preeditAt.byteColumn < segment->byteEnd ||
         (segment->last && preeditAt.byteColumn == segment->byteEnd))) {
        segment->preeditAt = segment->unitOfByteColumn(preeditAt.byteColumn);
        segment->preeditLength = int(m_preedit->text.size());
        layout.setPreeditArea(segment->preeditAt, m_preedit->text);
        QList<QTextLayout::FormatRange> formats = m_preedit->formats;
        for (QTextLayout::FormatRange &range : formats)
            range.start += segment->preeditAt;
        layout.setFormats(formats);
    }
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLeadingIncluded(true);
        row.setLineWidth(m_width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    return segment;
}

const LineSegment &LineLayouts::segment(LineIndex line, int index) const
{
    applyStale();
    auto it = m_cache.find(Key{line, index});
    if (it == m_cache.end()) {
        // Made before it goes in: a layout that cannot be made (no memory)
        // leaves no empty place in the cache.
        std::unique_ptr<LineSegment> built = build(line, index);
        it = m_cache.emplace(Key{line, index}, std::move(built)).first;
        const LineSegment &s = *it->second;
        // What the scroll bar counts for the line is now known (or, for a
        // line of several segments, better estimated).
        m_rows.setRows(line, s.last && s.index == 0 ? s.rows() : rowsOfLine(line));
    }
    it->second->lastUse = ++m_clock;
    return *it->second;
}

bool LineLayouts::nextRow(RowPosition &row) const
{
    const LineSegment &s = segmentOf(row);
    if (row.row + 1 < s.rows()) {
        ++row.row;
        return true;
    }
    if (!s.last) {
        row = {row.line, row.segment + 1, 0};
        return true;
    }
    if (row.line < m_document.lastLine()) {
        row = {row.line + 1, 0, 0};
        return true;
    }
    return false;
}

bool LineLayouts::previousRow(RowPosition &row) const
{
    if (row.row > 0) {
        --row.row;
        return true;
    }
    if (row.segment > 0) {
        --row.segment;
        row.row = std::max(0, segmentOf(row).rows() - 1);
        return true;
    }
    if (row.line > LineIndex(0)) {
        --row.line;
        row.segment = segmentCount(row.line) - 1;
        row.row = std::max(0, segmentOf(row).rows() - 1);
        return true;
    }
    return false;
}

RowPosition LineLayouts::rowOf(LogPosition position) const
{
    const int index = segmentOfByteColumn(position.line, position.byteColumn);
    const LineSegment &s = segment(position.line, index);
    return {position.line, index, s.rowOfByteColumn(position.byteColumn)};
}

RowPosition LineLayouts::lastRow() const
{
    RowPosition row;
    row.line = m_document.lastLine();
    row.segment = segmentCount(row.line) - 1;
    row.row = std::max(0, segmentOf(row).rows() - 1);
    return row;
}

TextRange LineLayouts::rowRange(const RowPosition &row) const
{
    const LineSegment &s = segmentOf(row);
    const QTextLine textLine = s.row(std::clamp(row.row, 0, std::max(0, s.rows() - 1)));
    if (!textLine.isValid())
        return {{row.line, s.byteStart}, {row.line, s.byteEnd}};
    const int start = textLine.textStart();
    return {{row.line, s.byteColumnOfUnit(s.unitOfLayoutPosition(start))},
            {row.line, s.byteColumnOfUnit(s.unitOfLayoutPosition(start + textLine.textLength()))}};
}

LogPosition LineLayouts::positionInRow(const RowPosition &row, qreal x,
                                       QTextLine::CursorPosition mode) const
{
    const LineSegment &s = segmentOf(row);
    const QTextLine line = s.row(row.row);
    int position = line.xToCursor(x, mode);
    const int rowEnd = line.textStart() + line.textLength();
    const bool finalRow = s.last && row.row + 1 >= s.rows();
    // The end of a row that wraps at a blank is the start of the next row:
    // stay before the blank, on this row, as Qt's text edits do.
    if (!finalRow && position >= rowEnd && position > line.textStart()) {
        const int unit = s.unitOfLayoutPosition(rowEnd) - 1;
        if (unit >= 0 && unit < s.text.size() && s.text.at(unit).isSpace())
            position = s.layout.previousCursorPosition(rowEnd);
    }
    return {row.line, s.byteColumnOfUnit(s.unitOfLayoutPosition(position))};
}

qreal LineLayouts::xInRow(LogPosition position) const
{
    position = m_document.clamped(position);
    const RowPosition row = rowOf(position);
    const LineSegment &s = segmentOf(row);
    return s.row(row.row).cursorToX(s.layoutPosition(s.unitOfByteColumn(position.byteColumn)));
}

qreal LineLayouts::estimatedRows(std::int64_t bytes) const
{
    return std::max<qreal>(1, std::ceil(qreal(bytes) * m_averageCharWidth / m_width));
}

std::int64_t LineLayouts::estimatedSegmentRows(std::int64_t lineBytes, int index) const
{
    const std::int64_t start = std::int64_t(index) * kSegmentBytes;
    return std::int64_t(estimatedRows(std::min(lineBytes, start + kSegmentBytes) - start));
}

std::int64_t LineLayouts::segmentRows(LineIndex line, int index, std::int64_t lineBytes) const
{
    const auto it = m_cache.find(Key{line, index});
    if (it != m_cache.end())
        return std::max(1, it->second->rows());
    return estimatedSegmentRows(lineBytes, index);
}

std::int64_t LineLayouts::rowsBeforeSegment(LineIndex line, int end) const
{
    applyStale();
    const auto size = std::int64_t(m_document.lineBytes(line).size());
    const int count = segmentCount(line);
    end = std::clamp(end, 0, count);
    // Every segment but the last is full length: one estimate for them all.
    const int full = std::min(end, count - 1);
    std::int64_t rows = full * estimatedSegmentRows(size, 0);
    if (end == count)
        rows += estimatedSegmentRows(size, count - 1);
    for (const auto &[key, segment] : m_cache) {
        if (key.line == line && key.index < end)
            rows += std::max(1, segment->rows()) - estimatedSegmentRows(size, key.index);
    }
    return rows;
}

std::int64_t LineLayouts::rowsOfLine(LineIndex line) const
{
    const int count = segmentCount(line);
    if (count == 1)
        return std::max(1, segment(line, 0).rows());
    // A line of several segments (pasted, megabytes long) is not laid out
    // whole for this: the segments not laid out yet count by their length.
    return rowsBeforeSegment(line, count);
}

std::int64_t LineLayouts::rowInLine(const RowPosition &row) const
{
    if (row.segment == 0)
        return row.row;
    return row.row + rowsBeforeSegment(row.line, row.segment);
}

RowPosition LineLayouts::rowPositionInLine(LineIndex line, std::int64_t rowInLine) const
{
    const int count = segmentCount(line);
    int index = 0;
    if (count > 1) {
        applyStale();
        const auto size = std::int64_t(m_document.lineBytes(line).size());
        for (; index + 1 < count; ++index) {
            const std::int64_t rows = segmentRows(line, index, size);
            if (rowInLine < rows)
                break;
            rowInLine -= rows;
        }
    }
    const int rows = std::max(1, segment(line, index).rows());
    return {line, index, int(std::clamp<std::int64_t>(rowInLine, 0, rows - 1))};
}

qreal LineLayouts::rowHeight(const RowPosition &row) const
{
    const LineSegment &s = segmentOf(row);
    return row.row < s.rows() ? s.row(row.row).height() : 0;
}

void LineLayouts::documentChanged(const LogChange &change) noexcept
{
    // The lines the replacement touched are laid out again when next read;
    // the lines behind them move along. Nothing here allocates.
    const LogPosition removedTo = change.removedEnd();
    if (removedTo.line >= change.lastLineBefore()) {
        // Nothing behind it (an append, or an edit of the last line): the
        // forgetting waits for the next read, so that a flood of appends
        // costs nothing here.
        markStaleFrom(change.at.line);
    } else {
        applyStale();
        std::erase_if(m_cache, [from = change.at.line](const auto &entry) {
            return entry.first.line >= from;
        });
        m_rows.linesReplaced(change.at.line, removedTo.line,
                             change.inserted.lines - change.removed.lines);
    }
    if (change.dropped.lines > 0) {
        if (m_staleFrom)
            m_rows.forgetFrom(*std::exchange(m_staleFrom, std::nullopt));
        m_cache.clear();
        m_rows.dropFront(change.dropped.lines);
    }
}

void LineLayouts::markStaleFrom(LineIndex line)
{
    m_staleFrom = m_staleFrom ? std::min(*m_staleFrom, line) : line;
}

void LineLayouts::applyStale() const
{
    if (!m_staleFrom)
        return;
    const LineIndex from = *std::exchange(m_staleFrom, std::nullopt);
    std::erase_if(m_cache, [from](const auto &entry) { return entry.first.line >= from; });
    m_rows.forgetFrom(from);
}

void LineLayouts::clear()
{
    m_cache.clear();
    m_staleFrom.reset();
    m_rows.clear();
}

void LineLayouts::trim(LineIndex nearLine)
{
    m_rows.trim(nearLine);
    if (m_cache.size() <= kCacheLimit)
        return;
    std::vector<std::uint64_t> uses;
    uses.reserve(m_cache.size());
    for (const auto &entry : m_cache)
        uses.push_back(entry.second->lastUse);
    std::nth_element(uses.begin(), uses.end() - kCacheKeep, uses.end());
    const std::uint64_t keepFrom = *(uses.end() - kCacheKeep);
    std::erase_if(m_cache,
                  [keepFrom](const auto &entry) { return entry.second->lastUse < keepFrom; });
}
