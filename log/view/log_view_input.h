// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/log_document.h"

#include <QBasicTimer>
#include <QPoint>
#include <QVariant>

class LogView;
class QContextMenuEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// What the operator's keys, mouse, wheel and input method do to the log,
// through the view's public operations, as Qt's text edits do it: keys move
// and select by character, word, display row and page, edit, cut, copy and
// paste; a press places the caret, a drag selects (scrolling the view while
// the mouse is beyond its edge), a double-click selects words; the wheel
// scrolls by rows; an input method composes at the caret.
class LogViewInput {
public:
    explicit LogViewInput(LogView &view);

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
    // The view's timer events: true for the drag's own.
    bool timer(QTimerEvent *event);

private:
    void extendDragSelection(QPoint at);
    // The text an input method sees: the caret's line, or a window of it
    // around the caret, in byte columns.
    TextRange surroundingText() const;

    LogView &m_view;
    bool m_dragging = false;
    bool m_selectingWords = false;
    TextRange m_firstWord; // the word double-clicked first
    QPoint m_mousePosition;
    QBasicTimer m_autoScrollTimer;
    int m_wheelRemainder = 0;
};
