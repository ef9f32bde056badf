// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/log_cursor.h"
#include "log/view/log_document.h"
#include "log/view/log_input_host.h"
#include "log/view/preedit.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QObject>
#include <QPoint>
#include <QVariant>

#include <cstdint>
#include <string_view>

class QContextMenuEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QWheelEvent;
class QWidget;

// What the operator's keys, mouse, wheel and input method do to the log, as
// QWidgetTextControl does it for Qt's text edits: keys move and select by
// character, word, display row and page, edit, cut, copy and paste; a press
// places the caret, a drag selects (scrolling the view while the mouse is
// beyond its edge), a double-click selects words; the wheel scrolls by rows;
// an input method composes at the caret.
//
// The control edits the document and moves the cursor; the view routes the
// widget's events to it and answers what the control asks of it
// (LogInputHost: where a point is in the text, the viewport, scrolling by
// rows), hears from it how the caret and the composition changed, and
// follows the document's changes by itself. The widget is the one whose
// input this is: menus and boxes open over it, and input methods read its
// font.
//
// A composition stands where it began and follows the document's changes
// like any place in the text; it is committed where it is drawn. An append
// carries the caret to the end of the log, but not the composition: until
// it is committed, typing goes where the composition stands.
class LogInputControl : public QObject, private LogChangeListener {
    Q_OBJECT
public:
    using CaretAfterEdit = LogInputHost::CaretAfterEdit;
    // A Copy or Cut of more characters than this is refused with a message:
    // the clipboard holds its text whole, twice over (as UTF-16 here and as
    // UTF-8 for the program that pastes), so a week's log cannot go there.
    static constexpr std::int64_t kMaxCopyUnits = std::int64_t(64) << 20;

    LogInputControl(LogDocument &document, LogCursor &cursor, LogInputHost &host, QWidget *widget);
    ~LogInputControl() override;

    // ---- events the view routes here
    // True for the keys the log takes while it has the focus, before any
    // shortcut of the window sees them.
    bool takesShortcut(const QKeyEvent *event) const;
    void keyPress(QKeyEvent *event);
    void mousePress(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    void mouseDoubleClick(QMouseEvent *event);
    void wheel(QWheelEvent *event);
    void contextMenu(QContextMenuEvent *event);
    void inputMethod(QInputMethodEvent *event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
    // The mouse is no longer the log's (the focus left, a box opened, the
    // grab was lost): a drag in progress ends, the selection stays as it is.
    void endDrag();
    bool isDragging() const { return m_dragging; }

    // ---- the caret and the selection
    // Sets anchor and caret (clamped to the text and to character starts)
    // and shows the caret.
    void setSelection(LogPosition anchor, LogPosition caret);
    void setCaret(LogPosition caret) { setSelection(caret, caret); }
    // Moves the caret as a key does, and shows it.
    void moveCaret(LogCursor::Move move, LogCursor::MoveMode mode, int n = 1);
    void selectAll();
    QString selectedText() const;

    // ---- edits as the operator makes them: the text replaces the selection
    // or the range; CR LF, CR and U+2029 become line breaks
    void replaceText(LogPosition from, LogPosition to, const QString &text,
                     CaretAfterEdit caret = CaretAfterEdit::BehindText);
    void insertText(const QString &text);
    void deleteSelection();

    // ---- the program's appends
    // Text was appended at the end of the log (`change`): the caret goes
    // behind it, with nothing selected, and the view follows the end.
    void appended(const LogChange &change) { placeCaret(change, CaretRule::Appended); }

    // ---- the clipboard and the edit menu
    void cut();
    void copy();
    void paste(QClipboard::Mode mode = QClipboard::Clipboard);
    // The X11 primary selection follows the selection (up to a size).
    void copySelectionToPrimary();
    // The most UTF-16 units a Copy or Cut takes (kMaxCopyUnits unless set).
    void setCopyLimit(std::int64_t units) { m_copyLimit = units; }
    QMenu *createStandardContextMenu();

    const Preedit &preedit() const { return m_preedit; }
    bool isComposing() const { return !m_preedit.isEmpty(); }
    // Where typing goes: where a composition under way stands, else the caret.
    LogPosition typingPosition() const
    {
        return isComposing() ? m_preedit.at : m_cursor.position();
    }

protected:
    // The drag's own timer: scrolls while the mouse is beyond the edge.
    void timerEvent(QTimerEvent *event) override;

private:
    void documentChanged(const LogChange &change) noexcept override;
    // Who made a change that came through the log, which says where the
    // caret goes after it (placeCaret).
    enum class CaretRule { Typed, StaysInPlace, Appended };
    void placeCaret(const LogChange &change, CaretRule rule);
    // Replaces a range of the text with UTF-8; the caret goes behind the new
    // text or stays where the document's change put it. False, with nothing
    // changed, when there is no memory for it.
    bool edit(LogPosition from, LogPosition to, std::string_view utf8, CaretAfterEdit caret);
    void autoScroll();
    void extendDragSelection(QPoint at);
    // The text an input method sees: the caret's line, or a window of it
    // around the caret, in byte columns.
    TextRange surroundingText() const;
    bool copyRange(LogPosition from, LogPosition to);
    void refuseCopy(std::int64_t units);

    LogDocument &m_document;
    LogCursor &m_cursor;
    LogInputHost &m_host;
    QWidget *m_widget;

    bool m_dragging = false;
    bool m_selectingWords = false;
    TextRange m_firstWord; // the word double-clicked first
    QPoint m_mousePosition;
    QBasicTimer m_autoScrollTimer;
    int m_wheelRemainder = 0;
    std::int64_t m_copyLimit = kMaxCopyUnits;
    Preedit m_preedit;
    LogChangeRegistration m_listening{m_document, LogChangeStage::Places, *this};
};
