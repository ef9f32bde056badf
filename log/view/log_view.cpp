// SPDX-License-Identifier: MIT
#include "log/view/log_view.h"

#include "core/error_guard.h"
#include "log/view/log_view_accessible.h"
#include "log/view/utf16_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>

#include <algorithm>
#include <climits>
#include <optional>

namespace {
// As QPlainTextEdit's document margin.
constexpr qreal kMargin = 4;

// value * numerator / denominator without overflow, for values of an int's
// range and a denominator above 0.
std::int64_t scaled(std::int64_t value, std::int64_t numerator, std::int64_t denominator)
{
    return numerator / denominator * value + numerator % denominator * value / denominator;
}
} // namespace

LogView::LogView(QWidget *parent, std::size_t capacityBytes)
    : QAbstractScrollArea(parent)
    , m_document(capacityBytes)
    , m_layouts(m_document)
    , m_cursor(m_document, &m_layouts)
    , m_accessibility(this, m_document, m_cursor)
    , m_input(m_document, m_cursor, *this, this)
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
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this](int action) { guarded([&] { onScrollBarAction(action); }); });
    // While the thumb is held, the bar keeps its range (syncScrollBar), so
    // that the thumb stays under the hand as lines are laid out and their
    // rows counted; it follows the view once the thumb is let go.
    connect(bar, &QAbstractSlider::sliderReleased, this,
            [this] { guarded([&] { syncScrollBar(); }); });
    m_layouts.setFont(font());
    m_layouts.setPreedit(&m_input.preedit());
    m_sinceFrame.start();
    markDirty();
}

LogView::~LogView() = default;

// ---- the whole text

void LogView::setPlainText(const QString &text)
{
    const Utf8Text utf8(text, true);
    m_document.setText(utf8.view());
    startOver(false);
}

void LogView::clear()
{
    m_document.clear();
    startOver(true);
}

void LogView::setCapacity(std::size_t bytes)
{
    m_document.setCapacity(bytes);
}

void LogView::startOver(bool follow)
{
    m_top = RowPosition{};
    m_follow = follow;
    m_ensureCaret = false;
    caretMoved(true);
}

// ---- appends

void LogView::appendAtEnd(std::string_view utf8)
{
    m_input.appended(m_document.append(utf8));
}

char *LogView::beginAppend(std::size_t maxBytes)
{
    return m_document.beginAppend(maxBytes);
}

void LogView::commitAppend(std::size_t bytes)
{
    m_input.appended(m_document.commitAppend(bytes));
}

void LogView::reportAppendedLine(LineIndex line)
{
    emitIfConnected(&LogView::lineAppended, qint64(line.index()));
}

void LogView::emitTextChanged()
{
    emitIfConnected(&LogView::textChanged);
}

namespace {
// Where a display row the view keeps stands after a change: it stays on its
// line (clamped to the line's rows when next settled), and goes to the top
// when its line was dropped.
RowPosition followed(RowPosition row, const LogChange &change)
{
    const std::optional<LineIndex> line = change.movedLine(row.line);
    if (!line)
        return RowPosition{};
    row.line = *line;
    return row;
}
} // namespace

void LogView::documentChanged(const LogChange &change) noexcept
{
    m_top = followed(m_top, change);
    m_lastPageTop = followed(m_lastPageTop, change);
    m_dirty = true;
}

void LogView::SignalsOutside::documentChanged(const LogChange &) noexcept
{
    // Outside the view's own state: a failure here is reported, and leaves
    // the view in step with the text.
    guarded([this] {
        view.markDirty();
        view.emitTextChanged();
    });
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
    m_layouts.setWidth(viewport()->width() - 2 * kMargin);
    m_lastPageTop = topOfPageEndingAt(m_layouts.lastRow());
    if (m_follow)
        m_top = m_lastPageTop;
    else if (m_ensureCaret)
        scrollToShow(m_layouts.rowOf(m_input.typingPosition()));
    m_ensureCaret = false;
    m_top = clampRow(m_top);
    syncScrollBar();
    if (m_caretMovedSinceSettle) {
        m_caretMovedSinceSettle = false;
        restartBlink();
        updateMicroFocus();
    }
    m_accessibility.flush();
    m_layouts.trim(m_top.line);
}

void LogView::settleIfDirty()
{
    // Whoever settles asks for the paint too; the paint settles by itself.
    if (m_dirty) {
        settle();
        viewport()->update();
    }
}

void LogView::caretMoved(bool byOperator)
{
    m_caretMovedSinceSettle = true;
    m_accessibility.caretMoved(byOperator);
    markDirty();
}

// ---- display rows and scrolling

qreal LogView::availableHeight() const
{
    return std::max<qreal>(1, viewport()->height() - 2 * kMargin);
}

template<class F> void LogView::forEachVisibleRow(F &&visit) const
{
    RowPosition row = clampRow(m_top);
    qreal y = kMargin;
    const qreal bottom = viewport()->height();
    for (;;) {
        const LineSegment &segment = m_layouts.segmentOf(row);
        if (row.row < segment.rows()) {
            if (visit(row, y, segment))
                return;
            y += segment.row(row.row).height();
        }
        if (y >= bottom || !m_layouts.nextRow(row))
            return;
    }
}

RowPosition LogView::topOfPageEndingAt(RowPosition bottom) const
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

RowPosition LogView::clampRow(RowPosition row) const
{
    row.line = std::clamp(row.line, LineIndex(0), m_document.lastLine());
    row.segment = std::clamp(row.segment, 0, m_layouts.segmentCount(row.line) - 1);
    row.row = std::clamp(row.row, 0, std::max(0, m_layouts.segmentOf(row).rows() - 1));
    // Never further than the end shown at the bottom.
    return std::min(row, m_lastPageTop);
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
    m_top = topOfPageEndingAt(target);
}

int LogView::rowsPerPage() const
{
    // The rows shown whole, as many as the end shows when it is at the bottom.
    int rows = 0;
    const qreal bottom = kMargin + availableHeight();
    forEachVisibleRow([&](const RowPosition &row, qreal y, const LineSegment &s) {
        if (y + s.row(row.row).height() > bottom)
            return true;
        ++rows;
        return false;
    });
    return std::max(1, rows);
}

bool LogView::scrollByRows(int rows)
{
    settleIfDirty();
    RowPosition top = m_top;
    for (int i = 0; i < rows && top < m_lastPageTop; ++i)
        m_layouts.nextRow(top);
    for (int i = 0; i > rows; --i) {
        if (!m_layouts.previousRow(top))
            break;
    }
    if (top == m_top)
        return false;
    m_top = top;
    // Scrolled to the end, the view stays there as the pane changes size.
    m_follow = m_top == m_lastPageTop;
    m_ensureCaret = false;
    markDirty();
    return true;
}

void LogView::ensureVisible(LogPosition position)
{
    settleIfDirty();
    scrollToShow(m_layouts.rowOf(m_document.clamped(position)));
    m_top = clampRow(m_top);
    m_follow = false;
    m_ensureCaret = false;
    markDirty();
}

// Where a display row stands on the scroll bar: the rows before it.
std::int64_t LogView::rowValue(const RowPosition &row) const
{
    return m_layouts.rowIndex().rowsBefore(row.line) + m_layouts.rowInLine(row);
}

// The bar's end: the top row when the end of the text is at the bottom.
std::int64_t LogView::scrollMaximum() const
{
    return rowValue(m_lastPageTop);
}

void LogView::syncScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    if (bar->isSliderDown())
        return; // the hand holds the thumb; the bar follows on release
    const std::int64_t maximum = scrollMaximum();
    const std::int64_t value =
        m_top >= m_lastPageTop ? maximum : std::min(rowValue(m_top), maximum);
    // Rows beyond an int's range share a step of the bar.
    const std::int64_t scale = maximum > INT_MAX ? maximum / INT_MAX + 1 : 1;
    m_syncingScrollBar = true;
    bar->setRange(0, int(maximum / scale));
    bar->setPageStep(int(std::max<std::int64_t>(1, rowsPerPage() / scale)));
    bar->setValue(int(value / scale));
    m_syncingScrollBar = false;
}

void LogView::onScrollBarAction(int action)
{
    // Steps and pages move by display rows from where the view stands, so
    // that every row is reached whatever the bar's count of rows knows yet.
    int rows = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        rows = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        rows = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        rows = rowsPerPage();
        break;
    case QAbstractSlider::SliderPageStepSub:
        rows = -rowsPerPage();
        break;
    default:
        return; // a move of the thumb: scrollContentsBy() maps its value
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setSliderPosition(bar->value()); // the bar's own step is not taken
    scrollByRows(rows);
    settleIfDirty();
}

void LogView::scrollContentsBy(int, int)
{
    if (m_syncingScrollBar)
        return;
    guarded([&] {
        // The thumb moved: show the row its value stands for. Settling
        // first may set the bar again, so its value is taken before.
        QScrollBar *bar = verticalScrollBar();
        const int value = bar->value();
        const int barMaximum = std::max(1, bar->maximum());
        settleIfDirty();
        const std::int64_t maximum = scrollMaximum();
        if (value >= barMaximum) {
            m_top = m_lastPageTop;
        } else {
            // In proportion: the bar may not know all the rows counted since.
            const std::int64_t row = scaled(value, maximum, barMaximum);
            const RowIndex::LineRow place =
                m_layouts.rowIndex().lineAtRow(row, m_document.lineCount());
            m_top = clampRow(m_layouts.rowPositionInLine(place.line, place.rowInLine));
        }
        m_follow = m_top == m_lastPageTop;
        m_ensureCaret = false;
        markDirty(); // the bar follows the view with the next frame
        viewport()->update();
    });
}

// ---- positions on screen

int LogView::caretLayoutPosition(const LineSegment &s) const
{
    if (s.preeditAt >= 0)
        return s.preeditAt + m_input.preedit().cursor;
    return s.layoutPosition(s.unitOfByteColumn(m_cursor.position().byteColumn));
}

int LogView::caretWidth() const
{
    return std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
}

QRect LogView::caretRectIn(const RowPosition &row, qreal y, const LineSegment &s) const
{
    const QTextLine line = s.row(row.row);
    return QRectF(kMargin + line.cursorToX(caretLayoutPosition(s)), y, caretWidth(), line.height())
        .toAlignedRect();
}

LogPosition LogView::positionAt(QPointF point, QTextLine::CursorPosition mode) const
{
    RowPosition hit = clampRow(m_top);
    forEachVisibleRow([&](const RowPosition &row, qreal y, const LineSegment &s) {
        hit = row;
        return point.y() < y + s.row(row.row).height();
    });
    return m_layouts.positionInRow(hit, point.x() - kMargin, mode);
}

QRect LogView::characterRect(LogPosition p) const
{
    p = m_document.clamped(p);
    const RowPosition target = m_layouts.rowOf(p);
    QRect rect;
    forEachVisibleRow([&](const RowPosition &row, qreal y, const LineSegment &s) {
        if (row != target)
            return false;
        const QTextLine line = s.row(row.row);
        const qreal x0 = line.cursorToX(s.layoutPosition(s.unitOfByteColumn(p.byteColumn)));
        qreal x1 = x0;
        if (p.byteColumn < s.byteEnd)
            x1 = line.cursorToX(
                s.layoutPosition(s.unitOfByteColumn(m_cursor.nextCharacter(p).byteColumn)));
        if (x1 <= x0)
            x1 = x0 + QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
        rect = QRectF(kMargin + x0, y, x1 - x0, line.height()).toAlignedRect();
        return true;
    });
    return rect;
}

QRect LogView::caretRect() const
{
    const RowPosition target = m_layouts.rowOf(m_input.typingPosition());
    QRect rect;
    forEachVisibleRow([&](const RowPosition &row, qreal y, const LineSegment &s) {
        if (row != target)
            return false;
        rect = caretRectIn(row, y, s);
        return true;
    });
    return rect;
}

// ---- what the input control asks

QRect LogView::viewportRect() const
{
    return viewport()->geometry();
}

void LogView::cursorChanged(Reveal reveal)
{
    switch (reveal) {
    case Reveal::Caret:
        m_ensureCaret = true;
        m_follow = m_cursor.position() == m_document.end() && !m_cursor.hasSelection();
        break;
    case Reveal::Nothing:
        m_follow = false;
        break;
    case Reveal::End:
        // An append: the view follows the end, and the caret's move is not
        // the operator's.
        m_follow = true;
        m_ensureCaret = false;
        caretMoved(false);
        return;
    }
    caretMoved(true);
}

void LogView::preeditChanged()
{
    m_layouts.setPreedit(&m_input.preedit());
    m_ensureCaret = true;
    markDirty();
}

// ---- events, every one inside the error boundary

bool LogView::event(QEvent *e)
{
    bool handled = true; // an event whose handler failed counts as taken
    guarded([&] {
        switch (e->type()) {
        case QEvent::ShortcutOverride:
            if (m_input.takesShortcut(static_cast<QKeyEvent *>(e))) {
                e->accept();
                return;
            }
            break;
        case QEvent::InputMethod:
            m_input.inputMethod(static_cast<QInputMethodEvent *>(e));
            return;
        default:
            break;
        }
        handled = QAbstractScrollArea::event(e);
    });
    return handled;
}

bool LogView::viewportEvent(QEvent *e)
{
    bool handled = true;
    guarded([&] {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            m_input.mousePress(static_cast<QMouseEvent *>(e));
            return;
        case QEvent::MouseMove:
            m_input.mouseMove(static_cast<QMouseEvent *>(e));
            return;
        case QEvent::MouseButtonRelease:
            m_input.mouseRelease(static_cast<QMouseEvent *>(e));
            return;
        case QEvent::MouseButtonDblClick:
            m_input.mouseDoubleClick(static_cast<QMouseEvent *>(e));
            return;
        case QEvent::Wheel:
            m_input.wheel(static_cast<QWheelEvent *>(e));
            return;
        case QEvent::ContextMenu:
            m_input.contextMenu(static_cast<QContextMenuEvent *>(e));
            return;
        default:
            handled = QAbstractScrollArea::viewportEvent(e);
        }
    });
    return handled;
}

void LogView::keyPressEvent(QKeyEvent *e)
{
    m_input.keyPress(e);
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
    // A box that opens takes the focus, and the mouse with it.
    m_input.endDrag();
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
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void LogView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    m_layouts.setWidth(viewport()->width() - 2 * kMargin);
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

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Asked straight from Qt too, not only through event().
    QVariant answer;
    guarded([&] { answer = m_input.inputMethodQuery(query); });
    return answer;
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
    const TextRange selection = m_cursor.selection();
    const LogPosition caret = m_input.typingPosition();
    const int caretSegment = m_layouts.segmentOfByteColumn(caret.line, caret.byteColumn);
    const Preedit &preedit = m_input.preedit();
    const bool drawCaret = hasFocus() && m_caretShown && isEnabled() &&
                           !(!preedit.text.isEmpty() && !preedit.cursorVisible);

    RowPosition drawn{LineIndex(-1), -1, 0};
    forEachVisibleRow([&](const RowPosition &row, qreal y, const LineSegment &s) {
        if (row.line == drawn.line && row.segment == drawn.segment)
            return false; // the segment was drawn whole
        drawn = row;
        const QPointF origin(kMargin, y - s.row(row.row).y());
        QList<QTextLayout::FormatRange> selections;
        if (selection.from != selection.to && selection.from.line <= row.line &&
            row.line <= selection.to.line) {
            const ByteColumn a = std::max(
                row.line == selection.from.line ? selection.from.byteColumn : ByteColumn(0),
                s.byteStart);
            const ByteColumn b = std::min(
                row.line == selection.to.line ? selection.to.byteColumn : s.byteEnd, s.byteEnd);
            if (a < b) {
                const int start = s.layoutPosition(s.unitOfByteColumn(a));
                selections.append(
                    {start, s.layoutPosition(s.unitOfByteColumn(b)) - start, selected});
            }
            // A selected line break shows as a blank's width behind the line.
            if (row.line < selection.to.line && s.last && s.rows() > 0) {
                const QTextLine last = s.row(s.rows() - 1);
                const qreal blank = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
                painter.fillRect(QRectF(origin.x() + last.naturalTextWidth(), origin.y() + last.y(),
                                        blank, last.height()),
                                 selected.background());
            }
        }
        s.layout.draw(&painter, origin, selections, clip);
        if (drawCaret && row.line == caret.line && row.segment == caretSegment)
            s.layout.drawCursor(&painter, origin, caretLayoutPosition(s), caretWidth());
        return false;
    });
}
