// SPDX-License-Identifier: MIT
#include "log/view/log_view_accessible.h"

#include "log/view/log_view.h"
#include "log/view/utf16_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {
constexpr std::int64_t kMaxUnits = std::int64_t(1) << 20;

int clampInt(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

LogViewAccessible::EventSink &eventSink()
{
    static LogViewAccessible::EventSink sink;
    return sink;
}

QAccessibleInterface *logViewFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("LogView"))
        if (auto *view = qobject_cast<LogView *>(object))
            return new LogViewAccessible(view);
    return nullptr;
}
} // namespace

LogViewAccessible::LogViewAccessible(LogView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void LogViewAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&logViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void LogViewAccessible::setEventSink(EventSink sink)
{
    eventSink() = std::move(sink);
}

bool LogViewAccessible::eventsWanted()
{
    return QAccessible::isActive() || eventSink();
}

void LogViewAccessible::send(QAccessibleEvent *event)
{
    if (eventSink())
        eventSink()(event);
    QAccessible::updateAccessibility(event);
}

LogView *LogViewAccessible::view() const
{
    return static_cast<LogView *>(widget());
}

void *LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.readOnly = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString LogViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return view()->textBetween(LogPosition{}, view()->endPosition(), kMaxUnits);
    return QAccessibleWidget::text(type);
}

void LogViewAccessible::setText(QAccessible::Text type, const QString &text)
{
    if (type == QAccessible::Value)
        view()->replaceWithText(LogPosition{}, view()->endPosition(), text);
    else
        QAccessibleWidget::setText(type, text);
}

std::int64_t LogViewAccessible::count() const
{
    return std::min<std::int64_t>(view()->store().characterCount(), INT_MAX);
}

LogPosition LogViewAccessible::position(int offset) const
{
    return view()->positionOfOffset(std::clamp<std::int64_t>(offset, 0, count()));
}

// ---- caret and selection

int LogViewAccessible::cursorPosition() const
{
    return clampInt(view()->offsetOf(view()->caret()));
}

void LogViewAccessible::setCursorPosition(int offset)
{
    view()->setCaret(position(offset));
}

int LogViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void LogViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = clampInt(view()->offsetOf(std::min(view()->caret(), view()->anchor())));
    *endOffset = clampInt(view()->offsetOf(std::max(view()->caret(), view()->anchor())));
}

void LogViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->setCaret(view()->caret());
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelection(position(startOffset), position(endOffset));
}

// ---- text

int LogViewAccessible::characterCount() const
{
    return int(count());
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    if (endOffset < 0) // "to the end", as some bridges ask
        endOffset = int(count());
    return view()->textBetween(position(startOffset), position(endOffset), kMaxUnits);
}

QString LogViewAccessible::answer(Range range, int *startOffset, int *endOffset) const
{
    const std::int64_t limit = count();
    range.first = std::clamp<std::int64_t>(range.first, 0, limit);
    range.second = std::clamp<std::int64_t>(range.second, range.first, limit);
    *startOffset = int(range.first);
    *endOffset = int(range.second);
    if (range.first == range.second)
        return QString();
    return view()->textBetween(view()->positionOfOffset(range.first),
                               view()->positionOfOffset(range.second), kMaxUnits);
}

LogViewAccessible::Range LogViewAccessible::lineRange(std::int64_t line) const
{
    LogStore &store = view()->store();
    const std::int64_t start = store.characterOffset(line);
    return {start, start + utf16Length(store.line(line))};
}

LogViewAccessible::Range LogViewAccessible::rowRange(std::int64_t line, int segment, int row) const
{
    LogView *v = view();
    LineSegment &s = v->m_layouts.segment(line, segment);
    const QTextLine textLine = s.row(row);
    const std::int64_t from = s.columnOfUnit(s.unitOfLayoutPosition(textLine.textStart()));
    const std::int64_t to =
        s.columnOfUnit(s.unitOfLayoutPosition(textLine.textStart() + textLine.textLength()));
    return {v->offsetOf({line, from}), v->offsetOf({line, to})};
}

LogViewAccessible::Range LogViewAccessible::finderItem(std::int64_t offset, int finderType) const
{
    LogView *v = view();
    const LogPosition p = v->positionOfOffset(offset);
    LineSegment &s = v->m_layouts.segmentAt(p);
    const int length = int(s.text.size());
    const int unit = s.unitOfColumn(p.column);
    if (unit >= length && s.last) {
        // The line break is an item of its own; the end of the text is empty.
        const std::int64_t lineEnd = lineRange(p.line).second;
        return p.line + 1 < v->lineCount() ? Range{lineEnd, lineEnd + 1} : Range{lineEnd, lineEnd};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::BoundaryType(finderType), s.text);
    finder.setPosition(unit);
    qsizetype from = unit;
    if (!finder.isAtBoundary())
        from = std::max<qsizetype>(0, finder.toPreviousBoundary());
    finder.setPosition(unit);
    qsizetype to = finder.toNextBoundary();
    if (to < 0)
        to = length;
    return {v->offsetOf({p.line, s.columnOfUnit(int(from))}),
            v->offsetOf({p.line, s.columnOfUnit(int(to))})};
}

LogViewAccessible::Range LogViewAccessible::itemAt(std::int64_t offset,
                                                   QAccessible::TextBoundaryType type) const
{
    LogView *v = view();
    v->settleIfDirty();
    const std::int64_t limit = count();
    offset = std::clamp<std::int64_t>(offset, 0, limit);
    switch (type) {
    case QAccessible::CharBoundary: {
        if (offset >= limit)
            return {limit, limit};
        const LogPosition p = v->positionOfOffset(offset);
        const LogPosition next = v->nextCharacter(p);
        return {v->offsetOf(p), next == p ? limit : v->offsetOf(next)};
    }
    case QAccessible::WordBoundary:
        return finderItem(offset, QTextBoundaryFinder::Word);
    case QAccessible::SentenceBoundary:
        return finderItem(offset, QTextBoundaryFinder::Sentence);
    case QAccessible::LineBoundary: {
        const RowPosition row = v->m_layouts.rowOf(v->positionOfOffset(offset));
        return rowRange(row.line, row.segment, row.row);
    }
    case QAccessible::ParagraphBoundary:
        return lineRange(v->positionOfOffset(offset).line);
    case QAccessible::NoBoundary:
        return {0, limit};
    }
    return {offset, offset};
}

QString LogViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                        int *startOffset, int *endOffset) const
{
    return answer(itemAt(offset, type), startOffset, endOffset);
}

QString LogViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                           int *startOffset, int *endOffset) const
{
    LogView *v = view();
    const std::int64_t limit = count();
    if (type == QAccessible::LineBoundary) {
        v->settleIfDirty();
        RowPosition row = v->m_layouts.rowOf(position(offset));
        if (!v->m_layouts.nextRow(row))
            return answer({limit, limit}, startOffset, endOffset);
        return answer(rowRange(row.line, row.segment, row.row), startOffset, endOffset);
    }
    if (type == QAccessible::ParagraphBoundary) {
        const std::int64_t line = position(offset).line + 1;
        if (line >= v->lineCount())
            return answer({limit, limit}, startOffset, endOffset);
        return answer(lineRange(line), startOffset, endOffset);
    }
    if (type == QAccessible::NoBoundary)
        return answer({limit, limit}, startOffset, endOffset);
    const Range at = itemAt(offset, type);
    if (at.second <= at.first)
        return answer({limit, limit}, startOffset, endOffset);
    return answer(itemAt(at.second, type), startOffset, endOffset);
}

QString LogViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                            int *startOffset, int *endOffset) const
{
    LogView *v = view();
    if (type == QAccessible::LineBoundary) {
        v->settleIfDirty();
        RowPosition row = v->m_layouts.rowOf(position(offset));
        if (!v->m_layouts.previousRow(row))
            return answer({0, 0}, startOffset, endOffset);
        return answer(rowRange(row.line, row.segment, row.row), startOffset, endOffset);
    }
    if (type == QAccessible::ParagraphBoundary) {
        const std::int64_t line = position(offset).line - 1;
        if (line < 0)
            return answer({0, 0}, startOffset, endOffset);
        return answer(lineRange(line), startOffset, endOffset);
    }
    if (type == QAccessible::NoBoundary)
        return answer({0, 0}, startOffset, endOffset);
    const Range at = itemAt(offset, type);
    if (at.first <= 0)
        return answer({0, 0}, startOffset, endOffset);
    return answer(itemAt(at.first - 1, type), startOffset, endOffset);
}

// ---- geometry

QRect LogViewAccessible::characterRect(int offset) const
{
    const QRect rect = view()->characterRect(position(offset));
    if (rect.isEmpty())
        return QRect();
    return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return clampInt(view()->offsetOf(view()->positionAt(local, QTextLine::CursorOnCharacter)));
}

void LogViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    view()->ensureVisible(position(endIndex));
    view()->ensureVisible(position(startIndex));
}

QString LogViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font and colour throughout: a single run with no attributes.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = int(count());
    return QString();
}

// ---- edits

void LogViewAccessible::deleteText(int startOffset, int endOffset)
{
    view()->replace(position(startOffset), position(endOffset), {}, {}, false);
}

void LogViewAccessible::insertText(int offset, const QString &text)
{
    const LogPosition at = position(offset);
    view()->replaceWithText(at, at, text, false);
}

void LogViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    view()->replaceWithText(position(startOffset), position(endOffset), text, false);
}
