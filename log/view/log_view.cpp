// SPDX-License-Identifier: MIT
#include "log/view/log_view.h"

#include "log/view/log_view_accessible.h"
#include "log/view/utf16_text.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {
// As QPlainTextEdit's document margin.
constexpr qreal kMargin = 4;
// The longest text one accessibility event or query carries.
constexpr std::int64_t kMaxAccessibleUnits = std::int64_t(1) << 20;
// The X11 primary selection follows the selection up to this size; a larger
// selection leaves it alone rather than build its text on every mouse release.
constexpr std::int64_t kMaxPrimarySelectionUnits = std::int64_t(1) << 20;
// The text an input method sees around the caret, at most.
constexpr std::int64_t kSurroundingUnits = 4096;
constexpr int kAutoScrollMs = 50;

int clampInt(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

const QMetaMethod &textChangedSignal()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&LogView::textChanged);
    return signal;
}

const QMetaMethod &lineAppendedSignal()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&LogView::lineAppended);
    return signal;
}

// Typed text that goes into the log: not a shortcut and not a navigation or
// function key. Control characters a key event carries (say from a compose
// sequence) are kept, as pasted ones are.
bool isTypedText(const QKeyEvent *event)
{
    if (event->text().isEmpty())
        return false;
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return false;
    if (key >= Qt::Key_Escape && key < Qt::Key_unknown && key != Qt::Key_Space)
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier) ||
        mods & Qt::MetaModifier)
        return false;
    return true;
}
} // namespace

LogView::LogView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_store(std::make_unique<LogStore>())
    , m_layouts(*m_store)
{
    LogViewAccessible::install();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    m_layouts.setFont(font());
    m_droppedSeen = m_store->droppedLines();
    m_sinceFrame.start();
    markDirty();
}

LogView::~LogView() = default;

// ---- the text

QString LogView::lineText(std::int64_t line) const
{
    if (line < 0 || line >= m_store->lineCount())
        return QString();
    return utf16FromUtf8(m_store->line(line));
}

QString LogView::toPlainText() const
{
    return textBetween(LogPosition{}, endPosition(), INT64_MAX);
}

bool LogView::endsWithLineBreak() const
{
    // An empty text counts as well: a new line starts right there.
    return m_store->line(m_store->lineCount() - 1).empty();
}

LogPosition LogView::endPosition() const
{
    const std::int64_t last = m_store->lineCount() - 1;
    return {last, std::int64_t(m_store->line(last).size())};
}

void LogView::setPlainText(const QString &text)
{
    const Utf8Text utf8(text, true);
    const std::int64_t oldCount = m_store->characterCount();
    m_store->clear();
    m_store->append(utf8.view());
    checkDroppedLines();
    wholeTextReplaced(oldCount, false);
}

void LogView::clear()
{
    const std::int64_t oldCount = m_store->characterCount();
    m_store->clear();
    wholeTextReplaced(oldCount, true);
}

// The view starts again at the top of a new text, with nothing selected.
void LogView::wholeTextReplaced(std::int64_t oldCount, bool follow)
{
    m_layouts.clear();
    m_staleFrom = -1;
    m_caret = m_anchor = LogPosition{};
    m_top = RowPosition{};
    m_follow = follow;
    m_ensureCaret = false;
    m_goalX = -1;
    m_accessibleInsertFrom = -1;
    // The stand-in for the removed text is up to 2 MB: only made when
    // someone listens (filling fresh pages costs milliseconds here).
    if ((oldCount > 0 || m_store->characterCount() > 0) && LogViewAccessible::eventsWanted())
        accessibilityTextEvent(
            0, QString(qsizetype(std::min(oldCount, kMaxAccessibleUnits)), QLatin1Char(' ')),
            textBetween(LogPosition{}, endPosition(), kMaxAccessibleUnits));
    caretMoved();
    if (isSignalConnected(textChangedSignal()))
        Q_EMIT textChanged();
    markDirty();
}

// ---- appends

void LogView::appendAtEnd(std::string_view utf8)
{
    const std::int64_t lastLine = m_store->lineCount() - 1;
    const std::int64_t countBefore = m_store->characterCount();
    const std::int64_t units = LogViewAccessible::eventsWanted() ? utf16Length(utf8) : 0;
    m_store->append(utf8);
    afterStoreAppend(lastLine, countBefore, std::size_t(units));
}

char *LogView::beginAppend(std::size_t maxBytes)
{
    m_appendLastLine = m_store->lineCount() - 1;
    m_appendCountBefore = m_store->characterCount();
    m_appendBuffer = m_store->beginAppend(maxBytes);
    return m_appendBuffer;
}

void LogView::commitAppend(std::size_t bytes)
{
    const std::int64_t units = LogViewAccessible::eventsWanted()
                                   ? utf16Length(std::string_view(m_appendBuffer, bytes))
                                   : 0;
    m_store->commitAppend(bytes);
    m_appendBuffer = nullptr;
    afterStoreAppend(m_appendLastLine, m_appendCountBefore, std::size_t(units));
}

void LogView::afterStoreAppend(std::int64_t oldLastLine, std::int64_t countBefore,
                               std::size_t units)
{
    // Only the old last line and what follows it changed; the layouts go
    // stale from there, dropped once a frame rather than on every line.
    m_staleFrom = m_staleFrom < 0 ? oldLastLine : std::min(m_staleFrom, oldLastLine);
    if (m_store->droppedLines() != m_droppedSeen) {
        checkDroppedLines();
        if (LogViewAccessible::eventsWanted()) {
            const std::int64_t gone = std::max<std::int64_t>(0, countBefore + std::int64_t(units) -
                                                                    m_store->characterCount());
            m_accessibleDropped += gone;
            countBefore = std::max<std::int64_t>(0, countBefore - gone);
            if (m_accessibleInsertFrom >= 0)
                m_accessibleInsertFrom = std::max<std::int64_t>(0, m_accessibleInsertFrom - gone);
        }
    }
    m_caret = m_anchor = endPosition();
    m_follow = true;
    m_ensureCaret = false;
    m_goalX = -1;
    if (m_accessibleInsertFrom < 0 && LogViewAccessible::eventsWanted())
        m_accessibleInsertFrom = countBefore;
    caretMoved();
    if (isSignalConnected(textChangedSignal()))
        Q_EMIT textChanged();
    markDirty();
}

void LogView::reportAppendedLine(std::int64_t line)
{
    if (isSignalConnected(lineAppendedSignal()))
        Q_EMIT lineAppended(line);
}

void LogView::checkDroppedLines()
{
    const std::int64_t dropped = m_store->droppedLines() - m_droppedSeen;
    if (dropped <= 0)
        return;
    m_droppedSeen += dropped;
    auto shift = [dropped](LogPosition &p) {
        p.line -= dropped;
        if (p.line < 0)
            p = LogPosition{};
    };
    shift(m_caret);
    shift(m_anchor);
    shift(m_wordStart);
    shift(m_wordEnd);
    m_top.line -= dropped;
    if (m_top.line < 0)
        m_top = RowPosition{};
    m_layouts.clear();
    m_staleFrom = -1;
    m_goalX = -1;
}

// ---- settling once a frame

void LogView::markDirty()
{
    m_dirty = true;
    if (m_frameTimer.isActive())
        return;
    const qint64 since = m_sinceFrame.elapsed();
    m_frameTimer.start(int(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)), Qt::PreciseTimer,
                       this);
}

void LogView::settle()
{
    m_dirty = false;
    checkDroppedLines();
    if (m_staleFrom >= 0) {
        m_layouts.invalidateFrom(m_staleFrom);
        m_staleFrom = -1;
    }
    updateLayoutWidth();
    m_caret = clampPosition(m_caret);
    m_anchor = clampPosition(m_anchor);
    m_bottomTop = bottomAnchoredTop(m_layouts.lastRow());
    if (m_follow)
        m_top = m_bottomTop;
    else if (m_ensureCaret)
        scrollToShow(m_layouts.rowOf(m_caret));
    m_ensureCaret = false;
    m_top = clampRow(m_top);
    syncScrollBar();
    if (m_caretMovedSinceSettle) {
        m_caretMovedSinceSettle = false;
        restartBlink();
        updateMicroFocus();
    }
    flushAccessibility();
    m_layouts.trim();
}

void LogView::settleIfDirty()
{
    // Whoever settles asks for the paint too; the paint settles by itself.
    if (m_dirty) {
        settle();
        viewport()->update();
    }
}

void LogView::syncScrollBar()
{
    const RowPosition &bottom = m_bottomTop;
    const std::int64_t max = bottom.line + (bottom.segment > 0 || bottom.row > 0 ? 1 : 0);
    const std::int64_t value = m_top == bottom ? max : m_top.line;
    std::int64_t lines = 0;
    std::int64_t lastLine = -1;
    forEachVisibleRow([&](const RowPosition &row, qreal, LineSegment &) {
        if (row.line != lastLine) {
            ++lines;
            lastLine = row.line;
        }
        return false;
    });
    m_visibleLines = int(std::max<std::int64_t>(1, lines));
    QScrollBar *bar = verticalScrollBar();
    m_syncingScrollBar = true;
    bar->setRange(0, clampInt(max));
    bar->setPageStep(m_visibleLines);
    bar->setValue(clampInt(value));
    m_syncingScrollBar = false;
}

void LogView::scrollContentsBy(int, int)
{
    if (m_syncingScrollBar)
        return;
    // The operator moved the scroll bar: show the line it stands for.
    settleIfDirty();
    const RowPosition &bottom = m_bottomTop;
    const std::int64_t max = bottom.line + (bottom.segment > 0 || bottom.row > 0 ? 1 : 0);
    const int value = verticalScrollBar()->value();
    m_top = value >= max ? bottom : clampRow(RowPosition{value, 0, 0});
    m_follow = false;
    m_ensureCaret = false;
    viewport()->update();
}

void LogView::flushAccessibility()
{
    if (!LogViewAccessible::eventsWanted()) {
        m_accessibleInsertFrom = -1;
        m_accessibleDropped = 0;
        m_accessibleCaretMoved = m_accessibleSelectionChanged = false;
        return;
    }
    if (m_accessibleDropped > 0) {
        QAccessibleTextRemoveEvent removed(
            this, 0,
            QString(qsizetype(std::min(m_accessibleDropped, kMaxAccessibleUnits)),
                    QLatin1Char(' ')));
        LogViewAccessible::send(&removed);
        m_accessibleDropped = 0;
    }
    if (m_accessibleInsertFrom >= 0) {
        // Everything appended since the last frame, as one insertion.
        const std::int64_t from = m_accessibleInsertFrom;
        m_accessibleInsertFrom = -1;
        if (from < m_store->characterCount()) {
            QAccessibleTextInsertEvent inserted(
                this, clampInt(from),
                textBetween(positionOfOffset(from), endPosition(), kMaxAccessibleUnits));
            LogViewAccessible::send(&inserted);
        }
    }
    if (m_accessibleSelectionChanged) {
        m_accessibleSelectionChanged = false;
        const std::int64_t a = offsetOf(std::min(m_caret, m_anchor));
        const std::int64_t b = hasSelection() ? offsetOf(std::max(m_caret, m_anchor)) : a;
        QAccessibleTextSelectionEvent selection(this, clampInt(a), clampInt(b));
        selection.setCursorPosition(clampInt(offsetOf(m_caret)));
        LogViewAccessible::send(&selection);
    }
    if (m_accessibleCaretMoved) {
        m_accessibleCaretMoved = false;
        QAccessibleTextCursorEvent moved(this, clampInt(offsetOf(m_caret)));
        LogViewAccessible::send(&moved);
    }
}

void LogView::accessibilityTextEvent(std::int64_t offset, const QString &removed,
                                     const QString &inserted)
{
    if (!LogViewAccessible::eventsWanted() || (removed.isEmpty() && inserted.isEmpty()))
        return;
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(this, clampInt(offset), inserted);
        LogViewAccessible::send(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, clampInt(offset), removed);
        LogViewAccessible::send(&event);
    } else {
        QAccessibleTextUpdateEvent event(this, clampInt(offset), removed, inserted);
        LogViewAccessible::send(&event);
    }
}

// ---- layout

qreal LogView::availableHeight() const
{
    return std::max<qreal>(1, viewport()->height() - 2 * kMargin);
}

void LogView::updateLayoutWidth()
{
    m_layouts.setWidth(viewport()->width() - 2 * kMargin);
}

template<class F> void LogView::forEachVisibleRow(F &&visit)
{
    RowPosition row = m_top;
    qreal y = kMargin;
    const qreal bottom = viewport()->height();
    for (;;) {
        LineSegment &segment = m_layouts.segmentOf(row);
        if (row.row < segment.rows()) {
            if (visit(row, y, segment))
                return;
            y += segment.row(row.row).height();
        }
        if (y >= bottom || !m_layouts.nextRow(row))
            return;
    }
}

RowPosition LogView::bottomAnchoredTop(RowPosition bottom)
{
    const qreal available = availableHeight();
    RowPosition top = bottom;
    qreal height = m_layouts.rowHeight(bottom);
    for (;;) {
        RowPosition above = top;
        if (!m_layouts.previousRow(above))
            break;
        const qreal h = m_layouts.rowHeight(above);
        if (height + h > available)
            break;
        height += h;
        top = above;
    }
    return top;
}

RowPosition LogView::clampRow(RowPosition row)
{
    row.line = std::clamp<std::int64_t>(row.line, 0, m_store->lineCount() - 1);
    row.segment = std::clamp(row.segment, 0, m_layouts.segmentCount(row.line) - 1);
    row.row = std::clamp(row.row, 0, std::max(0, m_layouts.segmentOf(row).rows() - 1));
    // Never further than the end shown at the bottom.
    return std::min(row, m_bottomTop);
}

void LogView::scrollToShow(const RowPosition &target)
{
    if (target < m_top) {
        m_top = target;
        return;
    }
    const qreal available = availableHeight();
    RowPosition row = m_top;
    qreal y = 0;
    for (;;) {
        y += m_layouts.rowHeight(row);
        if (y > available)
            break;
        if (row == target)
            return; // already in view
        if (!m_layouts.nextRow(row))
            break;
    }
    m_top = bottomAnchoredTop(target);
}

bool LogView::scrollRows(int rows)
{
    settleIfDirty();
    RowPosition top = m_top;
    for (int i = 0; i < rows && top < m_bottomTop; ++i)
        m_layouts.nextRow(top);
    for (int i = 0; i > rows; --i) {
        if (!m_layouts.previousRow(top))
            break;
    }
    if (top == m_top)
        return false;
    m_top = top;
    m_follow = false;
    m_ensureCaret = false;
    markDirty();
    return true;
}

void LogView::ensureVisible(LogPosition position)
{
    settleIfDirty();
    scrollToShow(m_layouts.rowOf(clampPosition(position)));
    m_top = clampRow(m_top);
    m_follow = false;
    m_ensureCaret = false;
    markDirty();
}

// ---- positions

LogPosition LogView::clampPosition(LogPosition p) const
{
    p.line = std::clamp<std::int64_t>(p.line, 0, m_store->lineCount() - 1);
    const std::string_view bytes = m_store->line(p.line);
    p.column = std::int64_t(
        utf8CharStart(bytes, std::size_t(std::clamp<std::int64_t>(p.column, 0, bytes.size()))));
    return p;
}

std::int64_t LogView::offsetOf(LogPosition p) const
{
    p = clampPosition(p);
    const std::int64_t lineStart = m_store->characterOffset(p.line);
    return lineStart + utf16Length(m_store->line(p.line).substr(0, std::size_t(p.column)));
}

LogPosition LogView::positionOfOffset(std::int64_t offset) const
{
    offset = std::clamp<std::int64_t>(offset, 0, m_store->characterCount());
    const std::int64_t line = m_store->lineAtCharacter(offset);
    const std::int64_t rest = offset - m_store->characterOffset(line);
    return {line, std::int64_t(utf8OffsetOfUnits(m_store->line(line), rest))};
}

QString LogView::textBetween(LogPosition from, LogPosition to, std::int64_t maxUnits) const
{
    from = clampPosition(from);
    to = clampPosition(to);
    if (to < from)
        std::swap(from, to);
    QString text;
    if (maxUnits <= 0 || from == to)
        return text;
    text.reserve(qsizetype(std::min(maxUnits, offsetOf(to) - offsetOf(from))));
    for (std::int64_t line = from.line; line <= to.line; ++line) {
        const std::int64_t room = maxUnits - text.size();
        if (room <= 0)
            break;
        const std::string_view bytes = m_store->line(line);
        const std::size_t begin = line == from.line ? std::size_t(from.column) : 0;
        std::size_t end = line == to.line ? std::size_t(to.column) : bytes.size();
        // Never more units than bytes: `room` bytes never overshoot.
        if (std::int64_t(end - begin) > room)
            end = utf8CharStart(bytes, begin + std::size_t(room));
        appendUtf16(text, bytes.substr(begin, end - begin));
        if (line < to.line && text.size() < maxUnits)
            text += QLatin1Char('\n');
    }
    return text;
}

LogPosition LogView::nextStop(LogPosition p, QTextLayout::CursorMode mode)
{
    const std::string_view bytes = m_store->line(p.line);
    if (p.column >= std::int64_t(bytes.size()))
        return p.line + 1 < m_store->lineCount() ? LogPosition{p.line + 1, 0} : p;
    LineSegment &s = m_layouts.segmentAt(p);
    const int at = s.layoutPosition(s.unitOfColumn(p.column));
    const int next = s.layout.nextCursorPosition(at, mode);
    if (next <= at)
        return {p.line, s.byteEnd};
    return {p.line, s.columnOfUnit(s.unitOfLayoutPosition(next))};
}

LogPosition LogView::previousStop(LogPosition p, QTextLayout::CursorMode mode)
{
    if (p.column <= 0)
        return p.line > 0 ? LogPosition{p.line - 1, std::int64_t(m_store->line(p.line - 1).size())}
                          : p;
    const int index = m_layouts.segmentOfColumn(p.line, p.column);
    LineSegment *s = &m_layouts.segment(p.line, index);
    int at = s->unitOfColumn(p.column);
    if (at == 0 && index > 0) {
        s = &m_layouts.segment(p.line, index - 1);
        at = int(s->text.size());
    }
    const int layoutAt = s->layoutPosition(at);
    const int previous = s->layout.previousCursorPosition(layoutAt, mode);
    if (previous >= layoutAt)
        return {p.line, s->byteStart};
    return {p.line, s->columnOfUnit(s->unitOfLayoutPosition(previous))};
}

void LogView::wordAt(LogPosition p, LogPosition &start, LogPosition &end)
{
    LineSegment &s = m_layouts.segmentAt(p);
    const int length = int(s.text.size());
    int unit = s.unitOfColumn(p.column);
    // Just behind a word (a click on its right half): that word.
    if (unit > 0 && (unit == length || s.text.at(unit).isSpace()) && !s.text.at(unit - 1).isSpace())
        --unit;
    if (length == 0) {
        start = end = p;
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, s.text);
    finder.setPosition(unit);
    int from = unit;
    if (!finder.isAtBoundary() || from == length)
        from = std::max<int>(0, int(finder.toPreviousBoundary()));
    finder.setPosition(unit);
    int to = int(finder.toNextBoundary());
    if (to < 0)
        to = length;
    start = {p.line, s.columnOfUnit(from)};
    end = {p.line, s.columnOfUnit(to)};
}

LogPosition LogView::positionInRow(const RowPosition &row, qreal x, QTextLine::CursorPosition mode)
{
    LineSegment &s = m_layouts.segmentOf(row);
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
    return {row.line, s.columnOfUnit(s.unitOfLayoutPosition(position))};
}

LogPosition LogView::rowStart(LogPosition p)
{
    const RowPosition row = m_layouts.rowOf(p);
    LineSegment &s = m_layouts.segmentOf(row);
    return {p.line, s.columnOfUnit(s.unitOfLayoutPosition(s.row(row.row).textStart()))};
}

LogPosition LogView::rowEnd(LogPosition p)
{
    const RowPosition row = m_layouts.rowOf(p);
    // Far right, yet within what the layout's fixed-point numbers hold.
    return positionInRow(row, 1e6);
}

qreal LogView::caretX()
{
    const RowPosition row = m_layouts.rowOf(m_caret);
    LineSegment &s = m_layouts.segmentOf(row);
    return s.row(row.row).cursorToX(s.layoutPosition(s.unitOfColumn(m_caret.column)));
}

LogPosition LogView::moveRows(LogPosition from, int rows)
{
    if (m_goalX < 0)
        m_goalX = caretX();
    RowPosition row = m_layouts.rowOf(from);
    for (int i = 0; i < rows; ++i) {
        if (!m_layouts.nextRow(row))
            return i == 0 ? endPosition() : positionInRow(row, m_goalX);
    }
    for (int i = 0; i > rows; --i) {
        if (!m_layouts.previousRow(row))
            return i == 0 ? LogPosition{} : positionInRow(row, m_goalX);
    }
    return positionInRow(row, m_goalX);
}

LogPosition LogView::positionAt(QPointF point, QTextLine::CursorPosition mode)
{
    settleIfDirty();
    RowPosition hit = m_top;
    forEachVisibleRow([&](const RowPosition &row, qreal y, LineSegment &s) {
        hit = row;
        return point.y() < y + s.row(row.row).height();
    });
    return positionInRow(hit, point.x() - kMargin, mode);
}

QRect LogView::characterRect(LogPosition p)
{
    settleIfDirty();
    p = clampPosition(p);
    const RowPosition target = m_layouts.rowOf(p);
    QRect rect;
    forEachVisibleRow([&](const RowPosition &row, qreal y, LineSegment &s) {
        if (row != target)
            return false;
        const QTextLine line = s.row(row.row);
        const int at = s.layoutPosition(s.unitOfColumn(p.column));
        const qreal x0 = line.cursorToX(at);
        qreal x1 = x0;
        if (p.column < s.byteEnd)
            x1 = line.cursorToX(s.layoutPosition(s.unitOfColumn(nextCharacter(p).column)));
        if (x1 <= x0)
            x1 = x0 + QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
        rect = QRectF(kMargin + x0, y, x1 - x0, line.height()).toAlignedRect();
        return true;
    });
    return rect;
}

QRect LogView::caretRect()
{
    settleIfDirty();
    const RowPosition target = m_layouts.rowOf(m_caret);
    QRect rect;
    forEachVisibleRow([&](const RowPosition &row, qreal y, LineSegment &s) {
        if (row != target)
            return false;
        const QTextLine line = s.row(row.row);
        int at = s.layoutPosition(s.unitOfColumn(m_caret.column));
        if (s.preeditAt >= 0)
            at = s.preeditAt + m_preeditCursor;
        const int width =
            std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
        rect = QRectF(kMargin + line.cursorToX(at), y, width, line.height()).toAlignedRect();
        return true;
    });
    return rect;
}

// ---- caret and selection

void LogView::caretMoved()
{
    m_accessibleCaretMoved = true;
    if (hasSelection() || m_hadSelection)
        m_accessibleSelectionChanged = true;
    m_hadSelection = hasSelection();
    m_caretMovedSinceSettle = true;
}

void LogView::moveCaret(LogPosition to, bool keepAnchor)
{
    m_caret = clampPosition(to);
    if (!keepAnchor)
        m_anchor = m_caret;
    m_ensureCaret = true;
    m_follow = m_caret == endPosition() && !m_mouseSelecting;
    caretMoved();
    markDirty();
}

void LogView::setSelection(LogPosition anchor, LogPosition caret)
{
    settleIfDirty();
    m_anchor = clampPosition(anchor);
    m_goalX = -1;
    moveCaret(caret, true);
}

QString LogView::selectedText() const
{
    return textBetween(m_anchor, m_caret, INT64_MAX);
}

void LogView::selectAll()
{
    m_anchor = LogPosition{};
    m_caret = endPosition();
    m_goalX = -1;
    caretMoved();
    markDirty();
    updatePrimarySelection();
}

// ---- editing

void LogView::replace(LogPosition from, LogPosition to, std::string_view utf8, QStringView shown,
                      bool moveCaretBehind)
{
    settleIfDirty();
    from = clampPosition(from);
    to = clampPosition(to);
    if (to < from)
        std::swap(from, to);
    if (from == to && utf8.empty())
        return;
    // Appends not yet reported go first, so that the offsets below hold.
    const bool accessible = LogViewAccessible::eventsWanted();
    if (accessible)
        flushAccessibility();
    const std::int64_t offset = accessible ? offsetOf(from) : 0;
    const QString removed = accessible ? textBetween(from, to, kMaxAccessibleUnits) : QString();

    if (from != to)
        m_store->remove(from, to);
    LogPosition end = from;
    if (!utf8.empty())
        end = m_store->insert(from, utf8);
    m_layouts.invalidateFrom(std::max<std::int64_t>(0, from.line));

    // Places behind the edit move with the text, as a document's cursors do.
    const std::int64_t linesAdded = end.line - to.line;
    auto follow = [&](LogPosition p) {
        if (p <= from)
            return p;
        if (p < to)
            return end;
        if (p.line == to.line)
            return LogPosition{end.line, end.column + (p.column - to.column)};
        return LogPosition{p.line + linesAdded, p.column};
    };
    if (moveCaretBehind) {
        m_caret = m_anchor = end;
    } else {
        m_caret = follow(m_caret);
        m_anchor = follow(m_anchor);
    }
    checkDroppedLines();
    m_caret = clampPosition(m_caret);
    m_anchor = clampPosition(m_anchor);
    m_goalX = -1;
    m_ensureCaret = moveCaretBehind;
    m_follow = moveCaretBehind && m_caret == endPosition();
    if (accessible)
        accessibilityTextEvent(offset, removed,
                               shown.left(qsizetype(kMaxAccessibleUnits)).toString());
    caretMoved();
    if (isSignalConnected(textChangedSignal()))
        Q_EMIT textChanged();
    markDirty();
}

void LogView::replaceWithText(LogPosition from, LogPosition to, const QString &text,
                              bool moveCaretBehind)
{
    const QStringView all(text);
    if (all.size() <= kMaxAccessibleUnits || !moveCaretBehind) {
        const Utf8Text utf8(all, true);
        const QString shown = LogViewAccessible::eventsWanted()
                                  ? all.left(qsizetype(kMaxAccessibleUnits)).toString()
                                  : QString();
        replace(from, to, utf8.view(), shown, moveCaretBehind);
        return;
    }
    // A large paste goes in pieces of whole lines through one buffer, never
    // as a second copy of the whole text (a single enormous line still goes
    // at once: in pieces it would be copied over and over as it grows). The
    // accessibility layer hears of the first piece, as of any long insertion.
    std::unique_ptr<char[]> buffer;
    std::size_t room = 0;
    qsizetype at = 0;
    while (at < all.size()) {
        qsizetype n = std::min<qsizetype>(kMaxAccessibleUnits, all.size() - at);
        if (at + n < all.size()) {
            const qsizetype lastBreak = all.mid(at, n).lastIndexOf(QLatin1Char('\n'));
            if (lastBreak >= 0) {
                n = lastBreak + 1;
            } else {
                const qsizetype nextBreak = all.indexOf(QLatin1Char('\n'), at + n);
                n = (nextBreak < 0 ? all.size() : nextBreak + 1) - at;
            }
        }
        const QStringView piece = all.mid(at, n);
        if (maxUtf8Bytes(n) > room) {
            room = maxUtf8Bytes(n);
            buffer.reset(new char[room]);
        }
        const std::string_view utf8(
            buffer.get(), std::size_t(writeUtf8(buffer.get(), piece, true) - buffer.get()));
        if (at == 0)
            replace(from, to, utf8,
                    LogViewAccessible::eventsWanted()
                        ? piece.left(qsizetype(kMaxAccessibleUnits)).toString()
                        : QString(),
                    true);
        else
            replace(m_caret, m_caret, utf8, {}, true);
        at += n;
    }
}

void LogView::insertText(const QString &text)
{
    replaceWithText(std::min(m_caret, m_anchor), std::max(m_caret, m_anchor), text);
}

void LogView::deleteSelection()
{
    if (hasSelection())
        replace(std::min(m_caret, m_anchor), std::max(m_caret, m_anchor), {}, {});
}

bool LogView::copyRange(LogPosition from, LogPosition to)
{
    const std::int64_t units = std::abs(offsetOf(to) - offsetOf(from));
    if (units > m_copyLimit) {
        refuseCopy(units);
        return false;
    }
    QGuiApplication::clipboard()->setText(textBetween(from, to, units));
    return true;
}

void LogView::refuseCopy(std::int64_t units)
{
    const QLocale locale;
    auto *box = new QMessageBox(
        QMessageBox::Information, QGuiApplication::applicationDisplayName(),
        tr("Nothing was copied: the selection holds %1 characters, and at most %2 "
           "can be copied at once. Select a smaller part of the log.")
            .arg(locale.toString(qlonglong(units)), locale.toString(qlonglong(m_copyLimit))),
        QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void LogView::copy()
{
    if (hasSelection())
        copyRange(m_anchor, m_caret);
}

void LogView::cut()
{
    if (hasSelection() && copyRange(m_anchor, m_caret))
        deleteSelection();
}

void LogView::paste()
{
    pasteFrom(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

void LogView::pasteFrom(const QMimeData *data)
{
    if (data && data->hasText())
        insertText(data->text());
}

void LogView::updatePrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !hasSelection())
        return;
    const std::int64_t units = std::abs(offsetOf(m_caret) - offsetOf(m_anchor));
    if (units <= kMaxPrimarySelectionUnits)
        clipboard->setText(textBetween(m_anchor, m_caret, units), QClipboard::Selection);
}

QMenu *LogView::createStandardContextMenu(QPoint)
{
    auto *menu = new QMenu(this);
    const bool selection = hasSelection();
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const bool canPaste = clip && clip->hasText();
    const bool empty = m_store->characterCount() == 0;
    // The texts and names of Qt's own text edits, so that Qt's translations
    // and the platform's icons apply.
    auto add = [&](const char *text, QKeySequence::StandardKey key, const char *name, bool enabled,
                   auto &&slot) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        const QKeySequence sequence(key);
        if (!sequence.isEmpty())
            label += QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(label);
        action->setObjectName(QLatin1String(name));
        action->setIcon(QIcon::fromTheme(QLatin1String(name)));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    // No undo history: the log only grows, and a history would grow with it.
    add("&Undo", QKeySequence::Undo, "edit-undo", false, [] {});
    add("&Redo", QKeySequence::Redo, "edit-redo", false, [] {});
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", selection, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, "edit-copy", selection, [this] { copy(); });
    add("&Paste", QKeySequence::Paste, "edit-paste", canPaste, [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, "edit-delete", selection,
        [this] { deleteSelection(); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "select-all", !empty, [this] { selectAll(); });
    return menu;
}

// ---- events

bool LogView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Edit keys belong to the log while it has the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        static const QKeySequence::StandardKey edits[] = {QKeySequence::Copy,
                                                          QKeySequence::Cut,
                                                          QKeySequence::Paste,
                                                          QKeySequence::Delete,
                                                          QKeySequence::SelectAll,
                                                          QKeySequence::Undo,
                                                          QKeySequence::Redo,
                                                          QKeySequence::Backspace,
                                                          QKeySequence::DeleteStartOfWord,
                                                          QKeySequence::DeleteEndOfWord,
                                                          QKeySequence::MoveToNextWord,
                                                          QKeySequence::MoveToPreviousWord,
                                                          QKeySequence::MoveToStartOfDocument,
                                                          QKeySequence::MoveToEndOfDocument,
                                                          QKeySequence::SelectNextWord,
                                                          QKeySequence::SelectPreviousWord,
                                                          QKeySequence::SelectStartOfDocument,
                                                          QKeySequence::SelectEndOfDocument};
        const bool ours =
            isTypedText(key) || std::any_of(std::begin(edits), std::end(edits),
                                            [key](auto k) { return key->matches(k); });
        if (ours) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LogView::keyPressEvent(QKeyEvent *e)
{
    settleIfDirty();
    const LogPosition start = std::min(m_caret, m_anchor);
    const LogPosition end = std::max(m_caret, m_anchor);

    if (e == QKeySequence::SelectAll)
        return selectAll();
    if (e == QKeySequence::Copy)
        return copy();
    if (e == QKeySequence::Cut)
        return cut();
    if (e == QKeySequence::Paste)
        return paste();
    if (e == QKeySequence::Undo || e == QKeySequence::Redo)
        return; // no history: nothing to undo
    if (e == QKeySequence::Delete) {
        if (hasSelection())
            return deleteSelection();
        return replace(m_caret, nextCharacter(m_caret), {}, {});
    }
    if (e == QKeySequence::Backspace ||
        (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))) {
        if (hasSelection())
            return deleteSelection();
        // One code point, as Qt's edits do, so that a composed character can
        // be taken apart.
        LogPosition from = m_caret;
        if (from.column > 0)
            from.column =
                std::int64_t(utf8CharStart(m_store->line(from.line), std::size_t(from.column - 1)));
        else if (from.line > 0)
            from = {from.line - 1, std::int64_t(m_store->line(from.line - 1).size())};
        return replace(from, m_caret, {}, {});
    }
    if (e == QKeySequence::DeleteStartOfWord)
        return hasSelection() ? deleteSelection() : replace(previousWord(m_caret), m_caret, {}, {});
    if (e == QKeySequence::DeleteEndOfWord)
        return hasSelection() ? deleteSelection() : replace(m_caret, nextWord(m_caret), {}, {});
    if (e == QKeySequence::InsertParagraphSeparator || e == QKeySequence::InsertLineSeparator)
        return insertText(QStringLiteral("\n"));

    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        int what;
    };
    enum {
        Right,
        Left,
        WordRight,
        WordLeft,
        Down,
        Up,
        Home,
        End,
        DocStart,
        DocEnd,
        PageDown,
        PageUp
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Right},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Left},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, WordRight},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, WordLeft},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Down},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Up},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Home},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, End},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, DocStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, DocEnd},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, PageDown},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, PageUp},
    };
    for (const Move &m : moves) {
        const bool select = e->matches(m.select);
        if (!select && !e->matches(m.move))
            continue;
        const bool vertical =
            m.what == Down || m.what == Up || m.what == PageDown || m.what == PageUp;
        if (!vertical)
            m_goalX = -1;
        LogPosition to = m_caret;
        switch (m.what) {
        case Right:
            to = hasSelection() && !select ? end : nextCharacter(m_caret);
            break;
        case Left:
            to = hasSelection() && !select ? start : previousCharacter(m_caret);
            break;
        case WordRight:
            to = nextWord(m_caret);
            break;
        case WordLeft:
            to = previousWord(m_caret);
            break;
        case Down:
            to = moveRows(m_caret, 1);
            break;
        case Up:
            to = moveRows(m_caret, -1);
            break;
        case Home:
            to = rowStart(m_caret);
            break;
        case End:
            to = rowEnd(m_caret);
            break;
        case DocStart:
            to = LogPosition{};
            break;
        case DocEnd:
            to = endPosition();
            break;
        case PageDown:
        case PageUp: {
            // A viewport of rows, and the view scrolls by as much.
            int rows = 0;
            forEachVisibleRow([&](const RowPosition &, qreal y, LineSegment &s) {
                Q_UNUSED(s);
                if (y >= kMargin && y < viewport()->height() - kMargin)
                    ++rows;
                return false;
            });
            rows = std::max(1, rows - 1);
            to = moveRows(m_caret, m.what == PageDown ? rows : -rows);
            scrollRows(m.what == PageDown ? rows : -rows);
            break;
        }
        }
        const qreal goal = m_goalX;
        moveCaret(to, select);
        if (vertical)
            m_goalX = goal;
        if (select)
            updatePrimarySelection();
        return;
    }

    if (isTypedText(e))
        return insertText(e->text());
    e->ignore();
}

void LogView::mousePressEvent(QMouseEvent *e)
{
    // A click ends a composition where it stands, as in Qt's edits.
    if (!m_preedit.isEmpty())
        QGuiApplication::inputMethod()->commit();
    settleIfDirty();
    m_mousePosition = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        m_goalX = -1;
        m_wordSelecting = false;
        m_mouseSelecting = true;
        moveCaret(positionAt(e->position()), e->modifiers() & Qt::ShiftModifier);
    } else if (e->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        moveCaret(positionAt(e->position()), false);
        pasteFrom(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
    }
    e->accept();
}

void LogView::extendMouseSelection(LogPosition to)
{
    if (!m_wordSelecting) {
        moveCaret(to, true);
        return;
    }
    LogPosition from;
    LogPosition behind;
    wordAt(to, from, behind);
    // Whole words, from the word first double-clicked.
    if (to < m_wordStart) {
        m_anchor = m_wordEnd;
        moveCaret(from, true);
    } else {
        m_anchor = m_wordStart;
        moveCaret(std::max(behind, m_wordEnd), true);
    }
}

void LogView::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_mouseSelecting || !(e->buttons() & Qt::LeftButton))
        return;
    m_mousePosition = e->position().toPoint();
    const bool outside = m_mousePosition.y() < 0 || m_mousePosition.y() >= viewport()->height();
    if (outside && !m_autoScrollTimer.isActive())
        m_autoScrollTimer.start(kAutoScrollMs, this);
    else if (!outside)
        m_autoScrollTimer.stop();
    extendMouseSelection(positionAt(e->position()));
}

void LogView::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_autoScrollTimer.stop();
    if (m_mouseSelecting) {
        m_mouseSelecting = false;
        m_follow = m_caret == endPosition() && !hasSelection();
        updatePrimarySelection();
    }
}

void LogView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    settleIfDirty();
    LogPosition from;
    LogPosition to;
    wordAt(positionAt(e->position()), from, to);
    m_wordStart = from;
    m_wordEnd = to;
    m_wordSelecting = true;
    m_mouseSelecting = true;
    m_anchor = from;
    moveCaret(to, true);
    updatePrimarySelection();
}

void LogView::wheelEvent(QWheelEvent *e)
{
    // By display rows, so that a long wrapped line can be read through.
    m_wheelRemainder += e->angleDelta().y();
    const int notches = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        scrollRows(-notches * QApplication::wheelScrollLines());
    e->accept();
}

void LogView::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = createStandardContextMenu(e->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void LogView::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    m_blinkTimer.stop();
    viewport()->update();
}

void LogView::restartBlink()
{
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash >= 2)
        m_blinkTimer.start(flash / 2, this);
    else
        m_blinkTimer.stop();
}

void LogView::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == m_frameTimer.timerId()) {
        m_frameTimer.stop();
        settleIfDirty();
        m_sinceFrame.restart();
    } else if (e->timerId() == m_blinkTimer.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update(caretRect().adjusted(-1, 0, 1, 0));
    } else if (e->timerId() == m_autoScrollTimer.timerId()) {
        const int y = m_mousePosition.y();
        const int height = viewport()->height();
        const int distance = y < 0 ? -y : y - height + 1;
        const int rows = 1 + distance / 20;
        scrollRows(y < 0 ? -rows : rows);
        settleIfDirty();
        QPoint inside = m_mousePosition;
        inside.setY(std::clamp(y, 0, height - 1));
        extendMouseSelection(positionAt(inside));
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void LogView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateLayoutWidth();
    markDirty();
}

void LogView::showEvent(QShowEvent *e)
{
    QAbstractScrollArea::showEvent(e);
    settle();
}

void LogView::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        m_layouts.setFont(font());
        markDirty();
        break;
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void LogView::paintEvent(QPaintEvent *e)
{
    if (m_dirty)
        settle();
    m_sinceFrame.restart();
    QPainter painter(viewport());
    const QPalette &pal = palette();
    const QPalette::ColorGroup group =
        !isEnabled() ? QPalette::Disabled
                     : (isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    painter.setPen(pal.color(group, QPalette::Text));
    // Rows scrolled off above the top row stay out of the top margin.
    const QRectF clip = QRectF(e->rect()).intersected(
        QRectF(0, kMargin, viewport()->width(), viewport()->height() - kMargin));
    painter.setClipRect(clip);

    QTextCharFormat selected;
    selected.setBackground(pal.brush(group, QPalette::Highlight));
    selected.setForeground(pal.brush(group, QPalette::HighlightedText));
    const LogPosition from = std::min(m_caret, m_anchor);
    const LogPosition to = std::max(m_caret, m_anchor);
    const int caretSegment = m_layouts.segmentOfColumn(m_caret.line, m_caret.column);
    const bool drawCaret = hasFocus() && m_caretShown && isEnabled() &&
                           !(m_preedit.size() > 0 && !m_preeditCursorVisible);
    const int caretWidth =
        std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));

    RowPosition drawn{-1, -1, 0};
    forEachVisibleRow([&](const RowPosition &row, qreal y, LineSegment &s) {
        if (row.line == drawn.line && row.segment == drawn.segment)
            return false; // the segment was drawn whole
        drawn = row;
        const QPointF origin(kMargin, y - s.row(row.row).y());
        QList<QTextLayout::FormatRange> selections;
        if (from != to && from.line <= row.line && row.line <= to.line) {
            const std::int64_t a = std::max(row.line == from.line ? from.column : 0, s.byteStart);
            const std::int64_t b = std::min(row.line == to.line ? to.column : s.byteEnd, s.byteEnd);
            if (a < b) {
                const int start = s.layoutPosition(s.unitOfColumn(a));
                selections.append({start, s.layoutPosition(s.unitOfColumn(b)) - start, selected});
            }
            // A selected line break shows as a blank's width behind the line.
            if (row.line < to.line && s.last && s.rows() > 0) {
                const QTextLine last = s.row(s.rows() - 1);
                const qreal blank = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
                painter.fillRect(QRectF(origin.x() + last.naturalTextWidth(), origin.y() + last.y(),
                                        blank, last.height()),
                                 selected.background());
            }
        }
        s.layout.draw(&painter, origin, selections, clip);
        if (drawCaret && row.line == m_caret.line && row.segment == caretSegment) {
            int at = s.layoutPosition(s.unitOfColumn(m_caret.column));
            if (s.preeditAt >= 0)
                at = s.preeditAt + m_preeditCursor;
            s.layout.drawCursor(&painter, origin, at, caretWidth);
        }
        return false;
    });
}

// ---- input methods

void LogView::surroundingWindow(std::int64_t &from, std::int64_t &to) const
{
    const std::string_view bytes = m_store->line(m_caret.line);
    const auto size = std::int64_t(bytes.size());
    if (size <= kSurroundingUnits) {
        from = 0;
        to = size;
        return;
    }
    // Bytes bound units: half the window either side of the caret.
    from = std::int64_t(utf8CharStart(
        bytes, std::size_t(std::max<std::int64_t>(0, m_caret.column - kSurroundingUnits / 2))));
    to = std::int64_t(
        utf8CharStart(bytes, std::size_t(std::min(size, m_caret.column + kSurroundingUnits / 2))));
}

void LogView::inputMethodEvent(QInputMethodEvent *e)
{
    settleIfDirty();
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        LogPosition from = std::min(m_caret, m_anchor);
        LogPosition to = std::max(m_caret, m_anchor);
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            // Relative to the caret, in units, within its line.
            const std::string_view bytes = m_store->line(m_caret.line);
            const std::int64_t caretUnit =
                utf16Length(bytes.substr(0, std::size_t(m_caret.column)));
            const std::int64_t a = std::max<std::int64_t>(0, caretUnit + e->replacementStart());
            const std::int64_t b = a + std::max(0, e->replacementLength());
            from = {m_caret.line, std::int64_t(utf8OffsetOfUnits(bytes, a))};
            to = {m_caret.line, std::int64_t(utf8OffsetOfUnits(bytes, b))};
        }
        replaceWithText(from, to, e->commitString());
    }
    m_preedit = e->preeditString();
    m_preeditCursor = int(m_preedit.size());
    m_preeditCursorVisible = true;
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute &a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = a.start;
            m_preeditCursorVisible = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (format.isValid())
                formats.append({a.start, a.length, format});
        } else if (a.type == QInputMethodEvent::Selection && m_preedit.isEmpty()) {
            std::int64_t windowFrom = 0;
            std::int64_t windowTo = 0;
            surroundingWindow(windowFrom, windowTo);
            const std::string_view bytes = m_store->line(m_caret.line);
            const std::string_view window =
                bytes.substr(std::size_t(windowFrom), std::size_t(windowTo - windowFrom));
            const LogPosition anchor{m_caret.line, windowFrom + std::int64_t(utf8OffsetOfUnits(
                                                                    window, std::max(0, a.start)))};
            const LogPosition caret{m_caret.line,
                                    windowFrom + std::int64_t(utf8OffsetOfUnits(
                                                     window, std::max(0, a.start + a.length)))};
            m_anchor = anchor;
            moveCaret(caret, true);
        }
    }
    m_layouts.setPreedit(m_caret, m_preedit, formats);
    m_ensureCaret = true;
    markDirty();
    e->accept();
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto *self = const_cast<LogView *>(this);
    std::int64_t windowFrom = 0;
    std::int64_t windowTo = 0;
    surroundingWindow(windowFrom, windowTo);
    auto windowUnits = [&](std::int64_t column) {
        column = std::clamp(column, windowFrom, windowTo);
        return int(
            utf16Length(m_store->line(m_caret.line)
                            .substr(std::size_t(windowFrom), std::size_t(column - windowFrom))));
    };
    auto windowText = [&](std::int64_t a, std::int64_t b) {
        return textBetween({m_caret.line, a}, {m_caret.line, b}, kSurroundingUnits);
    };
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImReadOnly:
        return false;
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImCursorRectangle:
        return QRectF(self->caretRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle: {
        const QRect r = self->characterRect(m_anchor);
        return QRectF(QRect(r.topLeft(), QSize(1, r.height())).translated(viewport()->pos()));
    }
    case Qt::ImCursorPosition:
        return windowUnits(m_caret.column);
    case Qt::ImAnchorPosition:
        if (m_anchor.line != m_caret.line)
            return m_anchor < m_caret ? 0 : windowUnits(windowTo);
        return windowUnits(m_anchor.column);
    case Qt::ImSurroundingText:
        return windowText(windowFrom, windowTo);
    case Qt::ImTextBeforeCursor:
        return windowText(windowFrom, m_caret.column);
    case Qt::ImTextAfterCursor:
        return windowText(m_caret.column, windowTo);
    case Qt::ImCurrentSelection:
        return textBetween(m_anchor, m_caret, kSurroundingUnits);
    case Qt::ImMaximumTextLength:
        return QVariant(); // no limit
    case Qt::ImAbsolutePosition:
        return clampInt(offsetOf(m_caret));
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
