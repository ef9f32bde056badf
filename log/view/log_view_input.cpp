// SPDX-License-Identifier: MIT
#include "log/view/log_view_input.h"

#include "log/store/utf8.h"
#include "log/view/log_view.h"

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

LogViewInput::LogViewInput(LogView &view)
    : m_view(view)
{
}

// ---- keys

bool LogViewInput::takesShortcut(const QKeyEvent *key) const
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

void LogViewInput::keyPress(QKeyEvent *e)
{
    LogView &view = m_view;
    const LogCursor &cursor = view.cursor();
    const LogPosition caret = cursor.position();

    if (e == QKeySequence::SelectAll)
        return view.selectAll();
    if (e == QKeySequence::Copy)
        return view.copy();
    if (e == QKeySequence::Cut)
        return view.cut();
    if (e == QKeySequence::Paste)
        return view.paste();
    if (e == QKeySequence::Undo || e == QKeySequence::Redo)
        return; // no history: nothing to undo
    auto deleteTo = [&](LogPosition other) {
        if (cursor.hasSelection())
            view.deleteSelection();
        else
            view.replaceText(caret, other, QString());
    };
    if (e == QKeySequence::Delete)
        return deleteTo(cursor.nextCharacter(caret));
    if (e == QKeySequence::Backspace ||
        (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))) {
        // One code point, as Qt's edits do, so that a composed character can
        // be taken apart.
        LogPosition from = caret;
        if (from.byteColumn > 0)
            from.byteColumn = std::int64_t(utf8CharStart(view.document().lineBytes(from.line),
                                                         std::size_t(from.byteColumn - 1)));
        else if (from.line > 0)
            from = {from.line - 1, std::int64_t(view.document().lineBytes(from.line - 1).size())};
        return deleteTo(from);
    }
    if (e == QKeySequence::DeleteStartOfWord)
        return deleteTo(cursor.previousWord(caret));
    if (e == QKeySequence::DeleteEndOfWord)
        return deleteTo(cursor.nextWord(caret));
    if (e == QKeySequence::InsertParagraphSeparator || e == QKeySequence::InsertLineSeparator)
        return view.insertText(QStringLiteral("\n"));

    const bool pageDown = e->matches(QKeySequence::MoveToNextPage);
    const bool pageUp = e->matches(QKeySequence::MoveToPreviousPage);
    const bool selectPageDown = e->matches(QKeySequence::SelectNextPage);
    const bool selectPageUp = e->matches(QKeySequence::SelectPreviousPage);
    if (pageDown || pageUp || selectPageDown || selectPageUp) {
        // A pane of rows, and the view scrolls by as much.
        const int rows = std::max(1, view.rowsPerPage() - 1);
        const bool down = pageDown || selectPageDown;
        view.scrollByRows(down ? rows : -rows);
        view.moveCaret(
            down ? LogCursor::Down : LogCursor::Up,
            selectPageDown || selectPageUp ? LogCursor::KeepAnchor : LogCursor::MoveAnchor, rows);
        if (selectPageDown || selectPageUp)
            view.copySelectionToPrimary();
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
            view.setCaret(key.step == LogCursor::NextCharacter ? selection.to : selection.from);
            return;
        }
        view.moveCaret(key.step, select ? LogCursor::KeepAnchor : LogCursor::MoveAnchor);
        if (select)
            view.copySelectionToPrimary();
        return;
    }
    if (isTypedText(e))
        return view.insertText(e->text());
    e->ignore();
}

// ---- mouse

void LogViewInput::mousePress(QMouseEvent *e)
{
    // A click ends a composition where it stands, as in Qt's edits.
    if (m_view.isComposing())
        QGuiApplication::inputMethod()->commit();
    m_mousePosition = e->position().toPoint();
    const LogPosition at = m_view.positionAt(e->position());
    if (e->button() == Qt::LeftButton) {
        m_selectingWords = false;
        m_dragging = true;
        m_view.setSelection(e->modifiers() & Qt::ShiftModifier ? m_view.anchor() : at, at);
    } else if (e->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        m_view.setCaret(at);
        m_view.paste(QClipboard::Selection);
    }
    e->accept();
}

void LogViewInput::extendDragSelection(QPoint point)
{
    const LogPosition to = m_view.positionAt(point);
    if (!m_selectingWords) {
        m_view.setSelection(m_view.anchor(), to);
        return;
    }
    // Whole words, from the word first double-clicked.
    const TextRange word = m_view.cursor().wordAt(to);
    if (to < m_firstWord.from)
        m_view.setSelection(m_firstWord.to, word.from);
    else
        m_view.setSelection(m_firstWord.from, std::max(word.to, m_firstWord.to));
}

void LogViewInput::mouseMove(QMouseEvent *e)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    m_mousePosition = e->position().toPoint();
    const int height = m_view.viewport()->height();
    const bool outside = m_mousePosition.y() < 0 || m_mousePosition.y() >= height;
    if (outside && !m_autoScrollTimer.isActive())
        m_autoScrollTimer.start(kAutoScrollMs, &m_view);
    else if (!outside)
        m_autoScrollTimer.stop();
    extendDragSelection(m_mousePosition);
}

void LogViewInput::mouseRelease(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool dragged = m_dragging;
    endDrag();
    if (dragged)
        m_view.copySelectionToPrimary();
}

void LogViewInput::mouseDoubleClick(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_firstWord = m_view.cursor().wordAt(m_view.positionAt(e->position()));
    m_selectingWords = true;
    m_dragging = true;
    m_view.setSelection(m_firstWord.from, m_firstWord.to);
    m_view.copySelectionToPrimary();
}

void LogViewInput::endDrag()
{
    m_autoScrollTimer.stop();
    m_dragging = false;
    m_selectingWords = false;
}

bool LogViewInput::timer(QTimerEvent *e)
{
    if (e->timerId() != m_autoScrollTimer.timerId())
        return false;
    // The release may never come: a box that opened meanwhile takes the
    // mouse, and Qt keeps the release from the blocked window.
    const QWidget *modal = QApplication::activeModalWidget();
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) ||
        (modal && !modal->isAncestorOf(&m_view))) {
        endDrag();
        return true;
    }
    const int y = m_mousePosition.y();
    const int height = m_view.viewport()->height();
    const int distance = y < 0 ? -y : y - height + 1;
    const int rows = 1 + distance / 20;
    m_view.scrollByRows(y < 0 ? -rows : rows);
    extendDragSelection(QPoint(m_mousePosition.x(), std::clamp(y, 0, height - 1)));
    return true;
}

void LogViewInput::wheel(QWheelEvent *e)
{
    // By display rows, so that a long wrapped line can be read through.
    m_wheelRemainder += e->angleDelta().y();
    const int notches = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        m_view.scrollByRows(-notches * QApplication::wheelScrollLines());
    e->accept();
}

void LogViewInput::contextMenu(QContextMenuEvent *e)
{
    QMenu *menu = m_view.createStandardContextMenu(e->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

// ---- input methods

TextRange LogViewInput::surroundingText() const
{
    const LogPosition caret = m_view.caret();
    const std::string_view bytes = m_view.document().lineBytes(caret.line);
    const auto size = std::int64_t(bytes.size());
    if (size <= kSurroundingUnits)
        return {{caret.line, 0}, {caret.line, size}};
    // Bytes bound units: half the window either side of the caret.
    const auto from = std::int64_t(utf8CharStart(
        bytes, std::size_t(std::max<std::int64_t>(0, caret.byteColumn - kSurroundingUnits / 2))));
    const auto to = std::int64_t(utf8CharStart(
        bytes, std::size_t(std::min(size, caret.byteColumn + kSurroundingUnits / 2))));
    return {{caret.line, from}, {caret.line, to}};
}

void LogViewInput::inputMethod(QInputMethodEvent *e)
{
    const LogPosition caret = m_view.caret();
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        TextRange range = m_view.cursor().selection();
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            // Relative to the caret, in units, within its line.
            const std::string_view bytes = m_view.document().lineBytes(caret.line);
            const std::int64_t caretUnit =
                utf16Length(bytes.substr(0, std::size_t(caret.byteColumn)));
            const std::int64_t a = std::max<std::int64_t>(0, caretUnit + e->replacementStart());
            const std::int64_t b = a + std::max(0, e->replacementLength());
            range = {{caret.line, std::int64_t(utf8OffsetOfUnits(bytes, a))},
                     {caret.line, std::int64_t(utf8OffsetOfUnits(bytes, b))}};
        }
        m_view.replaceText(range.from, range.to, e->commitString());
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
            const std::string_view bytes = m_view.document().lineBytes(window.from.line);
            const std::string_view text =
                bytes.substr(std::size_t(window.from.byteColumn),
                             std::size_t(window.to.byteColumn - window.from.byteColumn));
            auto at = [&](int units) {
                return LogPosition{window.from.line,
                                   window.from.byteColumn +
                                       std::int64_t(utf8OffsetOfUnits(text, std::max(0, units)))};
            };
            m_view.setSelection(at(a.start), at(a.start + a.length));
        }
    }
    m_view.setPreedit(preedit, preeditCursor, cursorVisible, formats);
    e->accept();
}

QVariant LogViewInput::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const LogView &view = m_view;
    const LogPosition caret = view.caret();
    const TextRange window = surroundingText();
    auto windowUnits = [&](std::int64_t column) {
        column = std::clamp(column, window.from.byteColumn, window.to.byteColumn);
        return int(utf16Length(view.document()
                                   .lineBytes(caret.line)
                                   .substr(std::size_t(window.from.byteColumn),
                                           std::size_t(column - window.from.byteColumn))));
    };
    auto windowText = [&](std::int64_t a, std::int64_t b) {
        return view.textBetween({caret.line, a}, {caret.line, b}, kSurroundingUnits);
    };
    switch (query) {
    case Qt::ImEnabled:
        return view.isEnabled();
    case Qt::ImReadOnly:
        return false;
    case Qt::ImFont:
        return view.font();
    case Qt::ImHints:
        return int(view.inputMethodHints());
    case Qt::ImCursorRectangle:
        return QRectF(view.caretRect().translated(view.viewport()->pos()));
    case Qt::ImAnchorRectangle: {
        const QRect r = view.characterRect(view.anchor());
        return QRectF(QRect(r.topLeft(), QSize(1, r.height())).translated(view.viewport()->pos()));
    }
    case Qt::ImCursorPosition:
        return windowUnits(caret.byteColumn);
    case Qt::ImAnchorPosition:
        if (view.anchor().line != caret.line)
            return view.anchor() < caret ? 0 : windowUnits(window.to.byteColumn);
        return windowUnits(view.anchor().byteColumn);
    case Qt::ImSurroundingText:
        return windowText(window.from.byteColumn, window.to.byteColumn);
    case Qt::ImTextBeforeCursor:
        return windowText(window.from.byteColumn, caret.byteColumn);
    case Qt::ImTextAfterCursor:
        return windowText(caret.byteColumn, window.to.byteColumn);
    case Qt::ImCurrentSelection:
        return view.textBetween(view.anchor(), caret, kSurroundingUnits);
    case Qt::ImMaximumTextLength:
        return QVariant(); // no limit
    case Qt::ImAbsolutePosition:
        return int(std::min<std::int64_t>(view.utf16OffsetOf(caret), INT_MAX));
    default:
        return view.QAbstractScrollArea::inputMethodQuery(query);
    }
}
