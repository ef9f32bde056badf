// SPDX-License-Identifier: MIT
#include "log/view/log_cursor.h"

#include "log/store/utf8.h"

#include <algorithm>

LogCursor::LogCursor(LogDocument &document, const LineLayouts &layouts)
    : m_document(&document)
    , m_layouts(layouts)
{
    m_document->attach(this);
}

LogCursor::~LogCursor()
{
    if (m_document)
        m_document->detach(this);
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
    const qreal goalX = vertical ? (m_goalX < 0 ? xInRow(m_position) : m_goalX) : -1;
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
    const std::string_view bytes = m_document->lineBytes(p.line);
    if (p.byteColumn >= std::int64_t(bytes.size()))
        return p.line + 1 < m_document->lineCount() ? LogPosition{p.line + 1, 0} : p;
    const LineSegment &s = m_layouts.segmentAt(p);
    const int at = s.layoutPosition(s.unitOfByteColumn(p.byteColumn));
    const int next = s.layout.nextCursorPosition(at, mode);
    if (next <= at)
        return {p.line, s.byteEnd};
    return {p.line, s.byteColumnOfUnit(s.unitOfLayoutPosition(next))};
}

LogPosition LogCursor::stepBack(LogPosition p, QTextLayout::CursorMode mode) const
{
    if (p.byteColumn <= 0)
        return p.line > 0
                   ? LogPosition{p.line - 1, std::int64_t(m_document->lineBytes(p.line - 1).size())}
                   : p;
    const int index = m_layouts.segmentOfByteColumn(p.line, p.byteColumn);
    const LineSegment *s = &m_layouts.segment(p.line, index);
    int at = s->unitOfByteColumn(p.byteColumn);
    if (at == 0 && index > 0) {
        s = &m_layouts.segment(p.line, index - 1);
        at = int(s->text.size());
    }
    const int layoutAt = s->layoutPosition(at);
    const int previous = s->layout.previousCursorPosition(layoutAt, mode);
    if (previous >= layoutAt)
        return {p.line, s->byteStart};
    return {p.line, s->byteColumnOfUnit(s->unitOfLayoutPosition(previous))};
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

LogPosition LogCursor::positionInRow(const RowPosition &row, qreal x,
                                     QTextLine::CursorPosition mode) const
{
    const LineSegment &s = m_layouts.segmentOf(row);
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

LogPosition LogCursor::rowStart(LogPosition from) const
{
    return m_layouts.rowRange(m_layouts.rowOf(m_document->clamped(from))).from;
}

LogPosition LogCursor::rowEnd(LogPosition from) const
{
    // Far right, yet within what the layout's fixed-point numbers hold.
    return positionInRow(m_layouts.rowOf(m_document->clamped(from)), 1e6);
}

qreal LogCursor::xInRow(LogPosition position) const
{
    position = m_document->clamped(position);
    const RowPosition row = m_layouts.rowOf(position);
    const LineSegment &s = m_layouts.segmentOf(row);
    return s.row(row.row).cursorToX(s.layoutPosition(s.unitOfByteColumn(position.byteColumn)));
}

LogPosition LogCursor::rowsAway(LogPosition from, int rows, qreal x) const
{
    RowPosition row = m_layouts.rowOf(from);
    for (int i = 0; i < rows; ++i) {
        if (!m_layouts.nextRow(row))
            return i == 0 ? m_document->end() : positionInRow(row, x);
    }
    for (int i = 0; i > rows; --i) {
        if (!m_layouts.previousRow(row))
            return i == 0 ? LogPosition{} : positionInRow(row, x);
    }
    return positionInRow(row, x);
}

// ---- items of the text

TextRange LogCursor::itemAt(LogPosition p, QTextBoundaryFinder::BoundaryType type) const
{
    p = m_document->clamped(p);
    const LineSegment &s = m_layouts.segmentAt(p);
    const int length = int(s.text.size());
    const int unit = s.unitOfByteColumn(p.byteColumn);
    const bool lastLine = p.line + 1 >= m_document->lineCount();
    const LogPosition lineEnd{p.line, std::int64_t(m_document->lineBytes(p.line).size())};
    const LogPosition nextLine = lastLine ? lineEnd : LogPosition{p.line + 1, 0};
    if (unit >= length && s.last && (type != QTextBoundaryFinder::Sentence || length == 0))
        return {lineEnd, nextLine}; // the line break, or the end of the text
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
    const LineSegment &s = m_layouts.segmentAt(p);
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
