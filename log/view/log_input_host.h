// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/log_document.h"

#include <QPointF>
#include <QRect>
#include <QTextLine>

// What the log's input control (LogInputControl) asks of the view it serves.
// The control edits the document and moves the cursor itself, and the view
// follows the document's changes on its own; the view tells the control
// where things are on screen and scrolls, and hears what the control did to
// the caret, the selection and the composition, so that it can show them.
class LogInputHost {
public:
    // Where the caret stands after an edit.
    enum class CaretAfterEdit { BehindText, StaysInPlace };
    // What the view shows of a move of the caret or the selection: it brings
    // the caret into view; it leaves the view where it is; or an append
    // carried the caret to the end, which the view then follows (a move the
    // operator did not make).
    enum class Reveal { Caret, Nothing, End };

    // ---- geometry
    // The viewport in the widget's coordinates; the points below are in the
    // viewport's.
    virtual QRect viewportRect() const = 0;
    // The position under a point, in the nearest display row: the nearest
    // place between characters, or the start of the character hit.
    virtual LogPosition positionAt(QPointF point, QTextLine::CursorPosition mode) const = 0;
    // Where the caret and a character are drawn; empty when not on screen.
    virtual QRect caretRect() const = 0;
    virtual QRect characterRect(LogPosition position) const = 0;
    // The display rows shown whole, and scrolling by rows (negative: up);
    // false when the view could not move.
    virtual int rowsPerPage() const = 0;
    virtual bool scrollByRows(int rows) = 0;

    // ---- what the control did
    // The caret or the selection moved (the cursor holds the new ones).
    virtual void cursorChanged(Reveal reveal) = 0;
    // The composition changed (LogInputControl::preedit()).
    virtual void preeditChanged() = 0;

protected:
    ~LogInputHost() = default;
};
