// SPDX-License-Identifier: MIT
#include "log/view/log_view_accessible.h"

#include "core/error_guard.h"
#include "log/view/log_view.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {
constexpr std::int64_t kMaxUnits = LogAccessibilityEvents::kMaxUnits;

QAccessibleInterface *logViewFactory(const QString &className, QObject *object)
{
    return guardedOr<QAccessibleInterface *>(nullptr, [&]() -> QAccessibleInterface * {
        if (className == QLatin1String("LogView"))
            if (auto *view = qobject_cast<LogView *>(object))
                return new LogViewAccessible(view);
        return nullptr;
    });
}

// An assistive technology asks for text around an offset: the answer, or
// when that failed no text, at the offset.
template<class F> QString textAround(int offset, int *startOffset, int *endOffset, F &&query)
{
    bool answered = false;
    QString text = guardedOr(QString(), [&] {
        QString t = query();
        answered = true;
        return t;
    });
    if (!answered)
        *startOffset = *endOffset = std::max(0, offset);
    return text;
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

LogView *LogViewAccessible::view() const
{
    return static_cast<LogView *>(widget());
}

const LogDocument &LogViewAccessible::document() const
{
    return view()->document();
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
    return guardedOr(QString(), [&] {
        if (type == QAccessible::Value)
            return document().text(LogPosition{}, document().end(), kMaxUnits);
        return QAccessibleWidget::text(type);
    });
}

void LogViewAccessible::setText(QAccessible::Text type, const QString &text)
{
    guarded([&] {
        if (type == QAccessible::Value)
            view()->replaceText(LogPosition{}, document().end(), text);
        else
            QAccessibleWidget::setText(type, text);
    });
}

Utf16Offset LogViewAccessible::end() const
{
    return Utf16Offset(std::min<std::int64_t>(document().utf16Length(), INT_MAX));
}

LogPosition LogViewAccessible::position(int offset) const
{
    return document().positionAtUtf16Offset(std::clamp(Utf16Offset(offset), Utf16Offset(), end()));
}

LogViewAccessible::Range LogViewAccessible::offsets(const TextRange &range) const
{
    return {document().utf16OffsetOf(range.from), document().utf16OffsetOf(range.to)};
}

// ---- caret and selection

int LogViewAccessible::cursorPosition() const
{
    return guardedOr(0, [&] { return document().utf16OffsetOf(view()->caret()).clampedToInt(); });
}

void LogViewAccessible::setCursorPosition(int offset)
{
    guarded([&] { view()->setCaret(position(offset)); });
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
    guarded([&] {
        const Range range = offsets(view()->cursor().selection());
        *startOffset = range.first.clampedToInt();
        *endOffset = range.second.clampedToInt();
    });
}

void LogViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        guarded([&] { view()->setCaret(view()->caret()); });
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        guarded([&] { view()->setSelection(position(startOffset), position(endOffset)); });
}

// ---- text

int LogViewAccessible::characterCount() const
{
    return guardedOr(0, [&] { return end().clampedToInt(); });
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    return guardedOr(QString(), [&] {
        if (endOffset < 0) // "to the end", as some bridges ask
            endOffset = end().clampedToInt();
        return document().text(position(startOffset), position(endOffset), kMaxUnits);
    });
}

QString LogViewAccessible::answer(Range range, int *startOffset, int *endOffset) const
{
    const Utf16Offset limit = end();
    range.first = std::clamp(range.first, Utf16Offset(), limit);
    range.second = std::clamp(range.second, range.first, limit);
    *startOffset = range.first.clampedToInt();
    *endOffset = range.second.clampedToInt();
    if (range.first == range.second)
        return QString();
    return document().text(document().positionAtUtf16Offset(range.first),
                           document().positionAtUtf16Offset(range.second), kMaxUnits);
}

LogViewAccessible::Range LogViewAccessible::lineRange(LineIndex line) const
{
    return offsets({{line, ByteColumn(0)}, document().lineEnd(line)});
}

LogViewAccessible::Range LogViewAccessible::itemAt(Utf16Offset offset,
                                                   QAccessible::TextBoundaryType type) const
{
    const Utf16Offset limit = end();
    offset = std::clamp(offset, Utf16Offset(), limit);
    const LogPosition p = document().positionAtUtf16Offset(offset);
    const LogCursor &cursor = view()->cursor();
    switch (type) {
    case QAccessible::CharBoundary: {
        if (offset >= limit)
            return {limit, limit};
        const LogPosition next = cursor.nextCharacter(p);
        return {document().utf16OffsetOf(p), next == p ? limit : document().utf16OffsetOf(next)};
    }
    case QAccessible::WordBoundary:
        return offsets(cursor.itemAt(p, QTextBoundaryFinder::Word));
    case QAccessible::SentenceBoundary:
        return offsets(cursor.itemAt(p, QTextBoundaryFinder::Sentence));
    case QAccessible::LineBoundary: {
        const LineLayouts &layouts = view()->layouts();
        return offsets(layouts.rowRange(layouts.rowOf(p)));
    }
    case QAccessible::ParagraphBoundary:
        return lineRange(p.line);
    case QAccessible::NoBoundary:
        return {Utf16Offset(), limit};
    }
    return {offset, offset};
}

QString LogViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                        int *startOffset, int *endOffset) const
{
    return textAround(offset, startOffset, endOffset, [&] {
        return answer(itemAt(Utf16Offset(offset), type), startOffset, endOffset);
    });
}

QString LogViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                           int *startOffset, int *endOffset) const
{
    return textAround(offset, startOffset, endOffset,
                      [&] { return textAfter(offset, type, startOffset, endOffset); });
}

QString LogViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                            int *startOffset, int *endOffset) const
{
    return textAround(offset, startOffset, endOffset,
                      [&] { return textBefore(offset, type, startOffset, endOffset); });
}

QString LogViewAccessible::textAfter(int offset, QAccessible::TextBoundaryType type,
                                     int *startOffset, int *endOffset) const
{
    const Utf16Offset limit = end();
    if (type == QAccessible::LineBoundary) {
        const LineLayouts &layouts = view()->layouts();
        RowPosition row = layouts.rowOf(position(offset));
        if (!layouts.nextRow(row))
            return answer({limit, limit}, startOffset, endOffset);
        return answer(offsets(layouts.rowRange(row)), startOffset, endOffset);
    }
    if (type == QAccessible::ParagraphBoundary) {
        const LineIndex line = position(offset).line + 1;
        if (line > document().lastLine())
            return answer({limit, limit}, startOffset, endOffset);
        return answer(lineRange(line), startOffset, endOffset);
    }
    if (type == QAccessible::NoBoundary)
        return answer({limit, limit}, startOffset, endOffset);
    const Range at = itemAt(Utf16Offset(offset), type);
    if (at.second <= at.first)
        return answer({limit, limit}, startOffset, endOffset);
    return answer(itemAt(at.second, type), startOffset, endOffset);
}

QString LogViewAccessible::textBefore(int offset, QAccessible::TextBoundaryType type,
                                      int *startOffset, int *endOffset) const
{
    if (type == QAccessible::LineBoundary) {
        const LineLayouts &layouts = view()->layouts();
        RowPosition row = layouts.rowOf(position(offset));
        if (!layouts.previousRow(row))
            return answer({}, startOffset, endOffset);
        return answer(offsets(layouts.rowRange(row)), startOffset, endOffset);
    }
    if (type == QAccessible::ParagraphBoundary) {
        const LineIndex line = position(offset).line - 1;
        if (line < LineIndex(0))
            return answer({}, startOffset, endOffset);
        return answer(lineRange(line), startOffset, endOffset);
    }
    if (type == QAccessible::NoBoundary)
        return answer({}, startOffset, endOffset);
    const Range at = itemAt(Utf16Offset(offset), type);
    if (at.first <= Utf16Offset())
        return answer({}, startOffset, endOffset);
    return answer(itemAt(at.first - 1, type), startOffset, endOffset);
}

// ---- geometry

QRect LogViewAccessible::characterRect(int offset) const
{
    return guardedOr(QRect(), [&] {
        const QRect rect = view()->characterRect(position(offset));
        if (rect.isEmpty())
            return QRect();
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    });
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const
{
    return guardedOr(-1, [&] {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return document()
            .utf16OffsetOf(view()->positionAt(local, QTextLine::CursorOnCharacter))
            .clampedToInt();
    });
}

void LogViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    guarded([&] {
        view()->ensureVisible(position(endIndex));
        view()->ensureVisible(position(startIndex));
    });
}

QString LogViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font and colour throughout: a single run with no attributes.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = guardedOr(0, [&] { return end().clampedToInt(); });
    return QString();
}

// ---- edits

void LogViewAccessible::deleteText(int startOffset, int endOffset)
{
    guarded([&] {
        view()->replaceText(position(startOffset), position(endOffset), QString(),
                            LogView::Caret::StaysInPlace);
    });
}

void LogViewAccessible::insertText(int offset, const QString &text)
{
    guarded([&] {
        const LogPosition at = position(offset);
        view()->replaceText(at, at, text, LogView::Caret::StaysInPlace);
    });
}

void LogViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    guarded([&] {
        view()->replaceText(position(startOffset), position(endOffset), text,
                            LogView::Caret::StaysInPlace);
    });
}
