// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/line_layouts.h"
#include "log/view/log_document.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

// A caret and an anchor in a LogDocument, and the steps a caret takes: by
// character (a whole grapheme), by word, and by display row. The document
// keeps the cursor in place across edits and the capacity rule's drops, as
// a QTextDocument keeps its QTextCursors. Steps need the display rows, so a
// cursor reads the view's LineLayouts.
class LogCursor {
public:
    enum MoveMode { MoveAnchor, KeepAnchor };
    enum Move {
        NextCharacter,
        PreviousCharacter,
        NextWord,
        PreviousWord,
        Down, // by display rows
        Up,
        StartOfRow,
        EndOfRow,
        Start, // of the text
        End,
    };

    LogCursor(LogDocument &document, const LineLayouts &layouts);
    ~LogCursor();
    LogCursor(const LogCursor &) = delete;
    LogCursor &operator=(const LogCursor &) = delete;

    LogPosition position() const { return m_position; }
    LogPosition anchor() const { return m_anchor; }
    bool hasSelection() const { return m_position != m_anchor; }
    // From the earlier to the later of anchor and position.
    TextRange selection() const;

    // Positions are clamped to the text and to character starts.
    void setPosition(LogPosition position, MoveMode mode = MoveAnchor);
    void setSelection(LogPosition anchor, LogPosition position);
    void selectAll();
    // Moves `n` times. Up and down keep aiming at the x where a run of
    // vertical moves began; any other move forgets it. Returns whether the
    // position changed.
    bool movePosition(Move move, MoveMode mode = MoveAnchor, int n = 1);

    // Where one step takes a caret that stands at `from` (the cursor itself
    // stays): across a line break to the neighbouring line.
    LogPosition nextCharacter(LogPosition from) const;
    LogPosition previousCharacter(LogPosition from) const;
    LogPosition nextWord(LogPosition from) const;
    LogPosition previousWord(LogPosition from) const;
    LogPosition rowStart(LogPosition from) const;
    LogPosition rowEnd(LogPosition from) const;
    // The place in a display row nearest to x (pixels from the row's left).
    LogPosition
    positionInRow(const RowPosition &row, qreal x,
                  QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters) const;
    // The x of a caret at `position`, in its display row.
    qreal xInRow(LogPosition position) const;

    // The item of the text that holds a position, as QTextBoundaryFinder
    // splits a line: for words, a line break is an item of its own; for
    // sentences, it belongs to the sentence it ends, as in Qt's text
    // widgets. Items cover the text without gaps.
    TextRange itemAt(LogPosition position, QTextBoundaryFinder::BoundaryType type) const;
    // The word a double-click at `position` selects: a click just behind a
    // word (on its right half) takes that word.
    TextRange wordAt(LogPosition position) const;

private:
    friend class LogDocument;
    LogPosition stepForward(LogPosition from, QTextLayout::CursorMode mode) const;
    LogPosition stepBack(LogPosition from, QTextLayout::CursorMode mode) const;
    LogPosition rowsAway(LogPosition from, int rows, qreal x) const;

    LogDocument *m_document;
    const LineLayouts &m_layouts;
    LogPosition m_position;
    LogPosition m_anchor;
    qreal m_goalX = -1; // where up and down aim, or -1
};
