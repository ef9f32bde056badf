// SPDX-License-Identifier: MIT
#include "log/view/line_layouts.h"

#include "log/view/utf16_text.h"

#include <QTextOption>

#include <algorithm>

namespace {
// Layouts kept between paints: a tall pane's rows and the lines the caret and
// the accessibility layer visit around them.
constexpr std::size_t kCacheLimit = 384;
constexpr std::size_t kCacheKeep = 256;
} // namespace

qreal LineSegment::height() const
{
    const int n = rows();
    return n == 0 ? 0 : row(n - 1).y() + row(n - 1).height() - row(0).y();
}

int LineSegment::unitOfColumn(std::int64_t column) const
{
    const std::int64_t offset =
        std::clamp<std::int64_t>(column - byteStart, 0, byteEnd - byteStart);
    if (unitToByte.empty())
        return int(offset);
    // The first unit at or behind the offset.
    return int(std::lower_bound(unitToByte.begin(), unitToByte.end(), std::int32_t(offset)) -
               unitToByte.begin());
}

std::int64_t LineSegment::columnOfUnit(int unit) const
{
    unit = std::clamp(unit, 0, int(text.size()));
    if (unitToByte.empty())
        return byteStart + unit;
    if (unit == int(text.size()))
        return byteEnd;
    return byteStart + unitToByte[std::size_t(unit)];
}

int LineSegment::layoutPosition(int unit) const
{
    return preeditAt >= 0 && unit > preeditAt ? unit + preeditLength : unit;
}

int LineSegment::unitOfLayoutPosition(int position) const
{
    if (preeditAt < 0 || position <= preeditAt)
        return position;
    return std::max(preeditAt, position - preeditLength);
}

int LineSegment::rowOfColumn(std::int64_t column) const
{
    const int unit = unitOfColumn(column);
    int position = layoutPosition(unit);
    if (preeditAt >= 0 && unit == preeditAt)
        position += preeditLength;
    const QTextLine row = layout.lineForTextPosition(position);
    return row.isValid() ? row.lineNumber() : std::max(0, rows() - 1);
}

LineLayouts::LineLayouts(LogStore &store)
    : m_store(store)
{
}

void LineLayouts::setFont(const QFont &font)
{
    if (font == m_font && font.resolveMask() == m_font.resolveMask())
        return;
    m_font = font;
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

void LineLayouts::setPreedit(LogPosition at, const QString &text,
                             const QList<QTextLayout::FormatRange> &formats)
{
    if (!m_preedit.isEmpty())
        invalidateLine(m_preeditAt.line);
    m_preeditAt = at;
    m_preedit = text;
    m_preeditFormats = formats;
    if (!m_preedit.isEmpty())
        invalidateLine(at.line);
}

std::int64_t LineLayouts::boundary(std::string_view line, std::int64_t index) const
{
    const auto size = std::int64_t(line.size());
    if (index <= 0)
        return 0;
    const std::int64_t limit = index * kSegmentBytes;
    if (limit >= size)
        return size;
    // Behind a blank near the limit, so that the seam falls where a row
    // would likely break anyway.
    for (std::int64_t i = limit; i > limit - kSeamSearchBytes; --i) {
        if (line[std::size_t(i - 1)] == ' ')
            return i;
    }
    return std::int64_t(utf8CharStart(line, std::size_t(limit)));
}

int LineLayouts::segmentCount(std::int64_t line)
{
    const auto size = std::int64_t(m_store.line(line).size());
    return size == 0 ? 1 : int((size + kSegmentBytes - 1) / kSegmentBytes);
}

int LineLayouts::segmentOfColumn(std::int64_t line, std::int64_t column)
{
    const std::string_view bytes = m_store.line(line);
    const auto size = std::int64_t(bytes.size());
    if (size <= kSegmentBytes)
        return 0;
    const int count = int((size + kSegmentBytes - 1) / kSegmentBytes);
    column = std::clamp<std::int64_t>(column, 0, size);
    int index = std::min(int(column / kSegmentBytes), count - 1);
    if (index > 0 && column < boundary(bytes, index))
        --index;
    else if (index + 1 < count && column >= boundary(bytes, index + 1))
        ++index;
    return index;
}

std::unique_ptr<LineSegment> LineLayouts::build(std::int64_t line, int index)
{
    auto segment = std::make_unique<LineSegment>();
    const std::string_view bytes = m_store.line(line);
    const int count =
        bytes.empty() ? 1 : int((std::int64_t(bytes.size()) + kSegmentBytes - 1) / kSegmentBytes);
    index = std::clamp(index, 0, count - 1);
    segment->line = line;
    segment->index = index;
    segment->last = index == count - 1;
    segment->byteStart = boundary(bytes, index);
    segment->byteEnd = segment->last ? std::int64_t(bytes.size()) : boundary(bytes, index + 1);
    const std::string_view part = bytes.substr(std::size_t(segment->byteStart),
                                               std::size_t(segment->byteEnd - segment->byteStart));
    const bool ascii =
        std::all_of(part.begin(), part.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        segment->text = QString::fromLatin1(part.data(), qsizetype(part.size()));
    } else {
        segment->unitToByte.reserve(part.size());
        appendUtf16(segment->text, part, &segment->unitToByte);
    }

    QTextLayout &layout = segment->layout;
    layout.setText(segment->text);
    layout.setFont(m_font);
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    if (!m_preedit.isEmpty() && m_preeditAt.line == line &&
        m_preeditAt.column >= segment->byteStart &&
        (m_preeditAt.column < segment->byteEnd ||
         (segment->last && m_preeditAt.column == segment->byteEnd))) {
        segment->preeditAt = segment->unitOfColumn(m_preeditAt.column);
        segment->preeditLength = int(m_preedit.size());
        layout.setPreeditArea(segment->preeditAt, m_preedit);
        QList<QTextLayout::FormatRange> formats = m_preeditFormats;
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

LineSegment &LineLayouts::segment(std::int64_t line, int index)
{
    std::unique_ptr<LineSegment> &slot = m_cache[Key{line, index}];
    if (!slot)
        slot = build(line, index);
    slot->lastUse = ++m_clock;
    return *slot;
}

bool LineLayouts::nextRow(RowPosition &row)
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
    if (row.line + 1 < m_store.lineCount()) {
        row = {row.line + 1, 0, 0};
        return true;
    }
    return false;
}

bool LineLayouts::previousRow(RowPosition &row)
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
    if (row.line > 0) {
        --row.line;
        row.segment = segmentCount(row.line) - 1;
        row.row = std::max(0, segmentOf(row).rows() - 1);
        return true;
    }
    return false;
}

RowPosition LineLayouts::rowOf(LogPosition position)
{
    const int index = segmentOfColumn(position.line, position.column);
    const LineSegment &s = segment(position.line, index);
    return {position.line, index, s.rowOfColumn(position.column)};
}

RowPosition LineLayouts::lastRow()
{
    RowPosition row;
    row.line = m_store.lineCount() - 1;
    row.segment = segmentCount(row.line) - 1;
    row.row = std::max(0, segmentOf(row).rows() - 1);
    return row;
}

qreal LineLayouts::rowHeight(const RowPosition &row)
{
    const LineSegment &s = segmentOf(row);
    return row.row < s.rows() ? s.row(row.row).height() : 0;
}

void LineLayouts::invalidateFrom(std::int64_t line)
{
    std::erase_if(m_cache, [line](const auto &entry) { return entry.first.line >= line; });
}

void LineLayouts::invalidateLine(std::int64_t line)
{
    std::erase_if(m_cache, [line](const auto &entry) { return entry.first.line == line; });
}

void LineLayouts::clear()
{
    m_cache.clear();
}

void LineLayouts::trim()
{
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
