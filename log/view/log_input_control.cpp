// SPDX-License-Identifier: MIT
#include "log/view/log_input_control.h"

#include "core/error_guard.h"
#include "log/store/utf8.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <climits>

namespace {
constexpr int kAutoScrollMs = 50;
// The text an input method sees around the caret, at most.
constexpr std::int64_t kSurroundingUnits = 4096;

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

// The caret keys: each moves, or with Shift selects.
struct CaretKey {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    LogCursor::Move step;
};
const CaretKey kCaretKeys[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, LogCursor::NextCharacter},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
     LogCursor::PreviousCharacter},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, LogCursor::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, LogCursor::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, LogCursor::Down},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, LogCursor::Up},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, LogCursor::StartOfRow},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, LogCursor::EndOfRow},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, LogCursor::Start},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, LogCursor::End},
};
} // namespace

LogInputControl::LogInputControl(LogDocument &document, LogCursor &cursor, LogInputHost &host,
                                 QWidget *widget)
    : m_document(document)
    , m_cursor(cursor)
    , m_host(host)
    , m_widget(widget)
{
}

LogInputControl::~LogInputControl() = default;

void LogInputControl::documentChanged(const LogChange &change) noexcept
{
    // The places the control keeps stay on their text.
    m_preedit.at = change.moved(m_preedit.at);
    m_firstWord = {change.moved(m_firstWord.from), change.moved(m_firstWord.to)};
}

// ---- keys

bool LogInputControl::takesShortcut(const QKeyEvent *key) const
{
    // Edit keys belong to the log while it has the focus.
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
    return isTypedText(key) || std::any_of(std::begin(edits), std::end(edits),
                                           [key](auto k) { return key->matches(k); });
}

void LogInputControl::keyPress(QKeyEvent *e)
{
    const LogCursor &cursor = m_cursor;
    const LogPosition caret = cursor.position();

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
    auto deleteTo = [&](LogPosition other) {
        if (cursor.hasSelection())
            deleteSelection();
        else
            replaceText(caret, other, QString());
    };
    if (e == QKeySequence::Delete)
        return deleteTo(cursor.nextCharacter(caret));
    if (e == QKeySequence::Backspace ||
        (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))) {
        // One code point, as Qt's edits do, so that a composed character can
        // be taken apart.
        LogPosition from = caret;
        if (from.byteColumn > ByteColumn(0)) {
            const LogLine bytes = m_document.lineBytes(from.line);
            from.byteColumn = ByteColumn(
                std::int64_t(utf8CharStart(bytes, std::size_t(from.byteColumn.bytes() - 1))));
        } else if (from.line > LineIndex(0)) {
            from = m_document.lineEnd(from.line - 1);
        }
        return deleteTo(from);
    }
    if (e == QKeySequence::DeleteStartOfWord)
        return deleteTo(cursor.previousWord(caret));
    if (e == QKeySequence::DeleteEndOfWord)
        return deleteTo(cursor.nextWord(caret));
    if (e == QKeySequence::InsertParagraphSeparator || e == QKeySequence::InsertLineSeparator)
        return insertText(QStringLiteral("\n"));

    const bool pageDown = e->matches(QKeySequence::MoveToNextPage);
    const bool pageUp = e->matches(QKeySequence::MoveToPreviousPage);
    const bool selectPageDown = e->matches(QKeySequence::SelectNextPage);
    const bool selectPageUp = e->matches(QKeySequence::SelectPreviousPage);
    if (pageDown || pageUp || selectPageDown || selectPageUp) {
        // A pane of rows, and the view scrolls by as much.
        const int rows = std::max(1, m_host.rowsPerPage() - 1);
        const bool down = pageDown || selectPageDown;
        m_host.scrollByRows(down ? rows : -rows);
        moveCaret(down ? LogCursor::Down : LogCursor::Up,
                  selectPageDown || selectPageUp ? LogCursor::KeepAnchor : LogCursor::MoveAnchor,
                  rows);
        if (selectPageDown || selectPageUp)
            copySelectionToPrimary();
        return;
    }
    for (const CaretKey &key : kCaretKeys) {
        const bool select = e->matches(key.select);
        if (!select && !e->matches(key.move))
            continue;
        // Left and right without Shift first collapse a selection to its end.
        if (!select && cursor.hasSelection() &&
            (key.step == LogCursor::NextCharacter || key.step == LogCursor::PreviousCharacter)) {
            const TextRange selection = cursor.selection();
            setCaret(key.step == LogCursor::NextCharacter ? selection.to : selection.from);
            return;
        }
        moveCaret(key.step, select ? LogCursor::KeepAnchor : LogCursor::MoveAnchor);
        if (select)
            copySelectionToPrimary();
        return;
    }
    if (isTypedText(e))
        return insertText(e->text());
    e->ignore();
}

// ---- mouse

void LogInputControl::mousePress(QMouseEvent *e)
{
    // A click ends a composition where it stands, as in Qt's edits.
    if (isComposing())
        QGuiApplication::inputMethod()->commit();
    m_mousePosition = e->position().toPoint();
    const LogPosition at = m_host.positionAt(e->position(), QTextLine::CursorBetweenCharacters);
    if (e->button() == Qt::LeftButton) {
        m_selectingWords = false;
        m_dragging = true;
        setSelection(e->modifiers() & Qt::ShiftModifier ? m_cursor.anchor() : at, at);
    } else if (e->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        setCaret(at);
        paste(QClipboard::Selection);
    }
    e->accept();
}

void LogInputControl::extendDragSelection(QPoint point)
{
    const LogPosition to = m_host.positionAt(point, QTextLine::CursorBetweenCharacters);
    if (!m_selectingWords) {
        setSelection(m_cursor.anchor(), to);
        return;
    }
    // Whole words, from the word first double-clicked.
    const TextRange word = m_cursor.wordAt(to);
    if (to < m_firstWord.from)
        setSelection(m_firstWord.to, word.from);
    else
        setSelection(m_firstWord.from, std::max(word.to, m_firstWord.to));
}

void LogInputControl::mouseMove(QMouseEvent *e)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    m_mousePosition = e->position().toPoint();
    const int height = m_host.viewportRect().height();
    const bool outside = m_mousePosition.y() < 0 || m_mousePosition.y() >= height;
    if (outside && !m_autoScrollTimer.isActive())
        m_autoScrollTimer.start(kAutoScrollMs, this);
    else if (!outside)
        m_autoScrollTimer.stop();
    extendDragSelection(m_mousePosition);
}

void LogInputControl::mouseRelease(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool dragged = m_dragging;
    endDrag();
    if (dragged)
        copySelectionToPrimary();
}

void LogInputControl::mouseDoubleClick(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_firstWord =
        m_cursor.wordAt(m_host.positionAt(e->position(), QTextLine::CursorBetweenCharacters));
    m_selectingWords = true;
    m_dragging = true;
    setSelection(m_firstWord.from, m_firstWord.to);
    copySelectionToPrimary();
}

void LogInputControl::endDrag()
{
    m_autoScrollTimer.stop();
    m_dragging = false;
    m_selectingWords = false;
}

void LogInputControl::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_autoScrollTimer.timerId()) {
        QObject::timerEvent(e);
        return;
    }
    // Straight from the event loop: inside the error boundary. A drag whose
    // step failed ends, rather than fail again with every tick.
    guarded([&] {
        try {
            autoScroll();
        } catch (...) {
            endDrag();
            throw;
        }
    });
}

void LogInputControl::autoScroll()
{
    // The release may never come: a box that opened meanwhile takes the
    // mouse, and Qt keeps the release from the blocked window.
    const QWidget *modal = QApplication::activeModalWidget();
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) ||
        (modal && !modal->isAncestorOf(m_widget))) {
        endDrag();
        return;
    }
    const int y = m_mousePosition.y();
    const int height = m_host.viewportRect().height();
    const int distance = y < 0 ? -y : y - height + 1;
    const int rows = 1 + distance / 20;
    m_host.scrollByRows(y < 0 ? -rows : rows);
    extendDragSelection(QPoint(m_mousePosition.x(), std::clamp(y, 0, height - 1)));
}

void LogInputControl::wheel(QWheelEvent *e)
{
    // By display rows, so that a long wrapped line can be read through.
    m_wheelRemainder += e->angleDelta().y();
    const int notches = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        m_host.scrollByRows(-notches * QApplication::wheelScrollLines());
    e->accept();
}

void LogInputControl::contextMenu(QContextMenuEvent *e)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

// ---- input methods

TextRange LogInputControl::surroundingText() const
{
    const LogPosition caret = typingPosition();
    const LogLine bytes = m_document.lineBytes(caret.line);
    const auto size = std::int64_t(bytes.size());
    if (size <= kSurroundingUnits)
        return {{caret.line, ByteColumn(0)}, {caret.line, ByteColumn(size)}};
    // Bytes bound units: half the window either side of the caret.
    const std::int64_t column = caret.byteColumn.bytes();
    const auto from = std::int64_t(utf8CharStart(
        bytes, std::size_t(std::max<std::int64_t>(0, column - kSurroundingUnits / 2))));
    const auto to = std::int64_t(
        utf8CharStart(bytes, std::size_t(std::min(size, column + kSurroundingUnits / 2))));
    return {{caret.line, ByteColumn(from)}, {caret.line, ByteColumn(to)}};
}

void LogInputControl::inputMethod(QInputMethodEvent *e)
{
    // A composition goes on where it stands; a new one starts at the caret.
    LogPosition at = typingPosition();
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        // The commit replaces the selection, as typing does, unless lines
        // arrived meanwhile: then the caret is at the end, and the commit
        // goes where the composition is drawn.
        TextRange range = at == m_cursor.position() ? m_cursor.selection() : TextRange{at, at};
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            // Relative to where typing goes, in units, within its line.
            const LogLine bytes = m_document.lineBytes(at.line);
            const std::int64_t atUnit =
                utf16Length(bytes.substr(0, std::size_t(at.byteColumn.bytes())));
            const std::int64_t a = std::max<std::int64_t>(0, atUnit + e->replacementStart());
            const std::int64_t b = a + std::max(0, e->replacementLength());
            range = {{at.line, ByteColumn(std::int64_t(utf8OffsetOfUnits(bytes, a)))},
                     {at.line, ByteColumn(std::int64_t(utf8OffsetOfUnits(bytes, b)))}};
        }
        replaceText(range.from, range.to, e->commitString());
        at = m_cursor.position();
    }
    const QString preedit = e->preeditString();
    int preeditCursor = int(preedit.size());
    bool cursorVisible = true;
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute &a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor = a.start;
            cursorVisible = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (format.isValid())
                formats.append({a.start, a.length, format});
        } else if (a.type == QInputMethodEvent::Selection && preedit.isEmpty()) {
            const TextRange window = surroundingText();
            const LogLine bytes = m_document.lineBytes(window.from.line);
            const std::string_view text =
                bytes.substr(std::size_t(window.from.byteColumn.bytes()),
                             std::size_t(window.to.byteColumn - window.from.byteColumn));
            auto place = [&](int units) {
                return LogPosition{window.from.line,
                                   window.from.byteColumn +
                                       std::int64_t(utf8OffsetOfUnits(text, std::max(0, units)))};
            };
            setSelection(place(a.start), place(a.start + a.length));
        }
    }
    m_preedit = {at, preedit, preeditCursor, cursorVisible, formats};
    m_host.preeditChanged();
    e->accept();
}

QVariant LogInputControl::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method's caret is where typing goes.
    const LogPosition caret = typingPosition();
    const LogPosition anchor = caret == m_cursor.position() ? m_cursor.anchor() : caret;
    const TextRange window = surroundingText();
    const LogLine caretLine = m_document.lineBytes(caret.line);
    auto windowUnits = [&](ByteColumn column) {
        column = std::clamp(column, window.from.byteColumn, window.to.byteColumn);
        return int(utf16Length(caretLine.substr(std::size_t(window.from.byteColumn.bytes()),
                                                std::size_t(column - window.from.byteColumn))));
    };
    auto windowText = [&](ByteColumn a, ByteColumn b) {
        return m_document.text({caret.line, a}, {caret.line, b}, kSurroundingUnits);
    };
    const QPoint viewportAt = m_host.viewportRect().topLeft();
    switch (query) {
    case Qt::ImEnabled:
        return m_widget->isEnabled();
    case Qt::ImReadOnly:
        return false;
    case Qt::ImFont:
        return m_widget->font();
    case Qt::ImHints:
        return int(m_widget->inputMethodHints());
    case Qt::ImCursorRectangle:
        return QRectF(m_host.caretRect().translated(viewportAt));
    case Qt::ImAnchorRectangle: {
        const QRect r = m_host.characterRect(anchor);
        return QRectF(QRect(r.topLeft(), QSize(1, r.height())).translated(viewportAt));
    }
    case Qt::ImCursorPosition:
        return windowUnits(caret.byteColumn);
    case Qt::ImAnchorPosition:
        if (anchor.line != caret.line)
            return anchor < caret ? 0 : windowUnits(window.to.byteColumn);
        return windowUnits(anchor.byteColumn);
    case Qt::ImSurroundingText:
        return windowText(window.from.byteColumn, window.to.byteColumn);
    case Qt::ImTextBeforeCursor:
        return windowText(window.from.byteColumn, caret.byteColumn);
    case Qt::ImTextAfterCursor:
        return windowText(caret.byteColumn, window.to.byteColumn);
    case Qt::ImCurrentSelection:
        return m_document.text(anchor, caret, kSurroundingUnits);
    case Qt::ImMaximumTextLength:
        return QVariant(); // no limit
    case Qt::ImAbsolutePosition:
        return m_document.utf16OffsetOf(caret).clampedToInt();
    default:
        return m_widget->QWidget::inputMethodQuery(query);
    }
}
