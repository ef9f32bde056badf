// SPDX-License-Identifier: MIT
#include "log/view/line_segment.h"

#include "log/store/utf8.h"
#include "log/view/utf16_text.h"

#include <algorithm>

int LineSegment::unitOfByteColumn(ByteColumn column) const
{
    const std::int64_t offset =
        std::clamp<std::int64_t>(column - byteStart, 0, byteEnd - byteStart);
    if (unitToByte.empty())
        return int(offset);
    // The first unit at or behind the offset.
    return int(std::lower_bound(unitToByte.begin(), unitToByte.end(), std::int32_t(offset)) -
               unitToByte.begin());
}

ByteColumn LineSegment::byteColumnOfUnit(int unit) const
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

int LineSegment::rowOfByteColumn(ByteColumn column) const
{
    const int unit = unitOfByteColumn(column);
    int position = layoutPosition(unit);
    if (preeditAt >= 0 && unit == preeditAt)
        position += preeditLength;
    const QTextLine row = layout.lineForTextPosition(position);
    return row.isValid() ? row.lineNumber() : std::max(0, rows() - 1);
}

int segmentCount(std::string_view bytes)
{
    const auto size = std::int64_t(bytes.size());
    return size == 0 ? 1
                     : int((size + LineSegment::kSegmentBytes - 1) / LineSegment::kSegmentBytes);
}

ByteColumn segmentStart(std::string_view bytes, int index)
{
    const auto size = std::int64_t(bytes.size());
    if (index <= 0)
        return ByteColumn(0);
    const std::int64_t limit = index * LineSegment::kSegmentBytes;
    if (limit >= size)
        return ByteColumn(size);
    // Behind a blank near the limit, so that the seam falls where a row
    // would likely break anyway.
    for (std::int64_t i = limit; i > limit - LineSegment::kSeamSearchBytes; --i) {
        if (bytes[std::size_t(i - 1)] == ' ')
            return ByteColumn(i);
    }
    return ByteColumn(std::int64_t(utf8CharStart(bytes, std::size_t(limit))));
}

int segmentOfByteColumn(std::string_view bytes, ByteColumn at)
{
    const auto size = std::int64_t(bytes.size());
    if (size <= LineSegment::kSegmentBytes)
        return 0;
    const int count = segmentCount(bytes);
    const ByteColumn column(std::clamp<std::int64_t>(at.bytes(), 0, size));
    int index = std::min(int(column.bytes() / LineSegment::kSegmentBytes), count - 1);
    if (index > 0 && column < segmentStart(bytes, index))
        --index;
    else if (index + 1 < count && column >= segmentStart(bytes, index + 1))
        ++index;
    return index;
}

std::unique_ptr<LineSegment> makeLineSegment(std::string_view bytes, LineIndex line, int index)
{
    auto segment = std::make_unique<LineSegment>();
    const int count = segmentCount(bytes);
    index = std::clamp(index, 0, count - 1);
    segment->line = line;
    segment->index = index;
    segment->last = index == count - 1;
    segment->byteStart = segmentStart(bytes, index);
    segment->byteEnd =
        segment->last ? ByteColumn(std::int64_t(bytes.size())) : segmentStart(bytes, index + 1);
    const std::string_view part = bytes.substr(std::size_t(segment->byteStart.bytes()),
                                               std::size_t(segment->byteEnd - segment->byteStart));
    const bool ascii =
        std::all_of(part.begin(), part.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        segment->text = QString::fromLatin1(part.data(), qsizetype(part.size()));
    } else {
        segment->unitToByte.reserve(part.size());
        appendUtf16(segment->text, part, &segment->unitToByte);
    }
    segment->layout.setText(segment->text);
    return segment;
}
