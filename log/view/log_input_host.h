// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/log_document.h"

#include <QPointF>
#include <QRect>
#include <QStringView>
#include <QTextLine>

#include <string_view>

// What the log's input control (LogInputControl) asks of the view it serves.
// The control works on the document and the cursor itself; the view tells
// it where things are on screen and scrolls, and hears what the control did
// to the caret, the selection and the preedit, so that it can show them.
class LogInputHost {
public:
    // Where the caret stands after an edit.
    enum class CaretAfterEdit { BehindText, StaysInPlace };
    // Whether a move of the caret or the selection should bring the caret
    // into view.
    enum class Reveal { Caret, Nothing };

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
    // The composition at the caret changed (LogInputControl::preedit()).
    virtual void preeditChanged() = 0;
    // Replaces the text between two positions with UTF-8, keeping every
    // layer of the view in step. `shown` is the same text in UTF-16, as the
    // accessibility layer tells of it (empty: not told).
    virtual void replace(LogPosition from, LogPosition to, std::string_view utf8, QStringView shown,
                         CaretAfterEdit caret) = 0;

protected:
    ~LogInputHost() = default;
};
