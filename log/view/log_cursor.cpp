// SPDX-License-Identifier: MIT
#include "log/view/log_cursor.h"

#include "log/store/utf8.h"

#include <algorithm>
#include <optional>

namespace {
// The segment of a line that a step reads: the one the rows show, or
// without rows one made for the step.
class SegmentText {
public:
    SegmentText(const DisplayRows *rows, const LogDocument &document, LineIndex line, int index)
    {
        if (rows) {
            m_segment = &rows->segment(line, index);
        } else {
            const LogLine bytes = document.lineBytes(line);
            m_made = makeLineSegment(bytes, line, index);
            m_segment = m_made.get();
        }
    }
    const LineSegment *operator->() const { return m_segment; }
    const LineSegment &operator*() const { return *m_segment; }

private:
    std::unique_ptr<LineSegment> m_made;
    const LineSegment *m_segment = nullptr;
};

SegmentText segmentAt(const DisplayRows *rows, const LogDocument &document, LogPosition p)
{
    const LogLine bytes = document.lineBytes(p.line);
    return SegmentText(rows, document, p.line, segmentOfByteColumn(bytes, p.byteColumn));
}
} // namespace

LogCursor::LogCursor(const LogDocument &document, const DisplayRows *rows)
    : m_document(&document)
    , m_rows(rows)
{
}

void LogCursor::documentChanged(const LogChange &change) noexcept
{
    m_position = change.moved(m_position);
    m_anchor = change.moved(m_anchor);
}

TextRange LogCursor::selection() const
{
    return {std::min(m_position, m_anchor), std::max(m_position, m_anchor)};
}

void LogCursor::setPosition(LogPosition position, MoveMode mode)
{
    m_position = m_document->clamped(position);
    if (mode == MoveAnchor)
        m_anchor = m_position;
    m_goalX = -1;
}

void LogCursor::setSelection(LogPosition anchor, LogPosition position)
{
    m_anchor = m_document->clamped(anchor);
    m_position = m_document->clamped(position);
    m_goalX = -1;
}

void LogCursor::selectAll()
{
    setSelection(LogPosition{}, m_document->end());
}

bool LogCursor::movePosition(Move move, MoveMode mode, int n)
{
    const LogPosition before = m_position;
    const bool vertical = move == Down || move == Up;
    const qreal goalX = vertical ? (m_goalX < 0 ? aimOf(m_position) : m_goalX) : -1;
    LogPosition to = m_position;
    for (int i = 0; i < n; ++i) {
        switch (move) {
        case NextCharacter:
            to = nextCharacter(to);
            break;
        case PreviousCharacter:
            to = previousCharacter(to);
            break;
        case NextWord:
            to = nextWord(to);
            break;
        case PreviousWord:
            to = previousWord(to);
            break;
        case Down:
            to = rowsAway(to, 1, goalX);
            break;
        case Up:
            to = rowsAway(to, -1, goalX);
            break;
        case StartOfRow:
            to = rowStart(to);
            break;
        case EndOfRow:
            to = rowEnd(to);
            break;
        case Start:
            to = LogPosition{};
            break;
        case End:
            to = m_document->end();
            break;
        }
    }
    setPosition(to, mode);
    m_goalX = goalX;
    return m_position != before;
}

// ---- steps

LogPosition LogCursor::stepForward(LogPosition p, QTextLayout::CursorMode mode) const
{
    if (p.byteColumn >= m_document->lineEnd(p.line).byteColumn)
        return p.line < m_document->lastLine() ? LogPosition{p.line + 1, ByteColumn(0)} : p;
    const SegmentText s = segmentAt(m_rows, *m_document, p);
    const int at = s->layoutPosition(s->unitOfByteColumn(p.byteColumn));
    const int next = s->layout.nextCursorPosition(at, mode);
    if (next <= at)
        return {p.line, s->byteEnd};
    return {p.line, s->byteColumnOfUnit(s->unitOfLayoutPosition(next))};
}

LogPosition LogCursor::stepBack(LogPosition p, QTextLayout::CursorMode mode) const
{
    if (p.byteColumn <= ByteColumn(0))
        return p.line > LineIndex(0) ? m_document->lineEnd(p.line - 1) : p;
    const LogLine bytes = m_document->lineBytes(p.line);
    const int index = segmentOfByteColumn(bytes, p.byteColumn);
    std::optional<SegmentText> s;
    s.emplace(m_rows, *m_document, p.line, index);
    int at = (*s)->unitOfByteColumn(p.byteColumn);
    if (at == 0 && index > 0) {
        s.emplace(m_rows, *m_document, p.line, index - 1);
        at = int((*s)->text.size());
    }
    const LineSegment &segment = **s;
    const int layoutAt = segment.layoutPosition(at);
    const int previous = segment.layout.previousCursorPosition(layoutAt, mode);
    if (previous >= layoutAt)
        return {p.line, segment.byteStart};
    return {p.line, segment.byteColumnOfUnit(segment.unitOfLayoutPosition(previous))};
}

LogPosition LogCursor::nextCharacter(LogPosition from) const
{
    return stepForward(from, QTextLayout::SkipCharacters);
}

LogPosition LogCursor::previousCharacter(LogPosition from) const
{
    return stepBack(from, QTextLayout::SkipCharacters);
}

LogPosition LogCursor::nextWord(LogPosition from) const
{
    return stepForward(from, QTextLayout::SkipWords);
}

LogPosition LogCursor::previousWord(LogPosition from) const
{
    return stepBack(from, QTextLayout::SkipWords);
}

LogPosition LogCursor::rowStart(LogPosition from) const
{
    from = m_document->clamped(from);
    if (!m_rows)
        return {from.line, ByteColumn(0)};
    return m_rows->rowRange(m_rows->rowOf(from)).from;
}

LogPosition LogCursor::rowEnd(LogPosition from) const
{
    from = m_document->clamped(from);
    if (!m_rows)
        return m_document->lineEnd(from.line);
    // Far right, yet within what the layout's fixed-point numbers hold.
    return m_rows->positionInRow(m_rows->rowOf(from), 1e6);
}

qreal LogCursor::aimOf(LogPosition position) const
{
    position = m_document->clamped(position);
    if (m_rows)
        return m_rows->xInRow(position);
    const LogLine bytes = m_document->lineBytes(position.line);
    return qreal(utf16Length(bytes.substr(0, std::size_t(position.byteColumn.bytes()))));
}

LogPosition LogCursor::rowsAway(LogPosition from, int rows, qreal x) const
{
    if (!m_rows)
        return linesAway(from, rows, x);
    RowPosition row = m_rows->rowOf(from);
    for (int i = 0; i < rows; ++i) {
        if (!m_rows->nextRow(row))
            return i == 0 ? m_document->end() : m_rows->positionInRow(row, x);
    }
    for (int i = 0; i > rows; --i) {
        if (!m_rows->previousRow(row))
            return i == 0 ? LogPosition{} : m_rows->positionInRow(row, x);
    }
    return m_rows->positionInRow(row, x);
}

LogPosition LogCursor::linesAway(LogPosition from, int lines, qreal unit) const
{
    const LineIndex line = std::clamp(from.line + lines, LineIndex(0), m_document->lastLine());
    // As by rows: a move that cannot leave the first or last line goes to
    // the text's start or end.
    if (line == from.line && lines != 0)
        return lines > 0 ? m_document->end() : LogPosition{};
    const LogLine bytes = m_document->lineBytes(line);
    return m_document->clamped(
        {line, ByteColumn(std::int64_t(utf8OffsetOfUnits(bytes, std::int64_t(unit))))});
}

// ---- items of the text

TextRange LogCursor::itemAt(LogPosition p, QTextBoundaryFinder::BoundaryType type) const
{
    p = m_document->clamped(p);
    const SegmentText segment = segmentAt(m_rows, *m_document, p);
    const LineSegment &s = *segment;
    const int length = int(s.text.size());
    const int unit = s.unitOfByteColumn(p.byteColumn);
    const LogPosition end = m_document->lineEnd(p.line);
    const LogPosition nextLine =
        p.line >= m_document->lastLine() ? end : LogPosition{p.line + 1, ByteColumn(0)};
    if (unit >= length && s.last && (type != QTextBoundaryFinder::Sentence || length == 0))
        return {end, nextLine}; // the line break, or the end of the text
    QTextBoundaryFinder finder(type, s.text);
    const int inside = std::min(unit, length - 1);
    finder.setPosition(inside);
    qsizetype from = inside;
    if (!finder.isAtBoundary())
        from = std::max<qsizetype>(0, finder.toPreviousBoundary());
    finder.setPosition(inside);
    qsizetype to = finder.toNextBoundary();
    if (to < 0)
        to = length;
    const TextRange item{{p.line, s.byteColumnOfUnit(int(from))},
                         {p.line, s.byteColumnOfUnit(int(to))}};
    // The last sentence of a line takes its line break with it.
    if (type == QTextBoundaryFinder::Sentence && s.last && to >= length)
        return {item.from, nextLine};
    return item;
}

TextRange LogCursor::wordAt(LogPosition p) const
{
    p = m_document->clamped(p);
    const SegmentText segment = segmentAt(m_rows, *m_document, p);
    const LineSegment &s = *segment;
    const int length = int(s.text.size());
    if (length == 0)
        return {p, p};
    const int unit = s.unitOfByteColumn(p.byteColumn);
    // Just behind a word (a click on its right half): that word; at the end
    // of the row's text: its last item.
    if (unit >= length || (unit > 0 && s.text.at(unit).isSpace() && !s.text.at(unit - 1).isSpace()))
        p = previousCharacter(p);
    return itemAt(p, QTextBoundaryFinder::Word);
}
