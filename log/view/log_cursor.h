// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/display_rows.h"
#include "log/view/log_document.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

// A caret and an anchor in a LogDocument, and the steps a caret takes: by
// character (a whole grapheme), by word, and by display row. The cursor
// follows the document's changes (edits, appends, the capacity rule's drops)
// as a QTextCursor follows its QTextDocument's: it stays on the text it was
// on (LogChange::moved).
//
// Rows are the view's (DisplayRows): with them, Up and Down go by display
// rows and aim at an x in pixels, and steps read the text as it is shown
// (with a preedit in it). A cursor without them needs no window: Up and Down
// go by lines and aim at a column in UTF-16 units, and a row is a line.
class LogCursor final : private LogChangeListener {
public:
    enum MoveMode { MoveAnchor, KeepAnchor };
    enum Move {
        NextCharacter,
        PreviousCharacter,
        NextWord,
        PreviousWord,
        Down, // by display rows (without rows: by lines)
        Up,
        StartOfRow,
        EndOfRow,
        Start, // of the text
        End,
    };

    explicit LogCursor(const LogDocument &document, const DisplayRows *rows = nullptr);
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

    // The item of the text that holds a position, as QTextBoundaryFinder
    // splits a line: for words, a line break is an item of its own; for
    // sentences, it belongs to the sentence it ends, as in Qt's text
    // widgets. Items cover the text without gaps.
    TextRange itemAt(LogPosition position, QTextBoundaryFinder::BoundaryType type) const;
    // The word a double-click at `position` selects: a click just behind a
    // word (on its right half) takes that word.
    TextRange wordAt(LogPosition position) const;

private:
    void documentChanged(const LogChange &change) noexcept override;
    LogPosition stepForward(LogPosition from, QTextLayout::CursorMode mode) const;
    LogPosition stepBack(LogPosition from, QTextLayout::CursorMode mode) const;
    LogPosition rowsAway(LogPosition from, int rows, qreal x) const;
    LogPosition linesAway(LogPosition from, int lines, qreal unit) const;
    // Where a vertical move aims from a place: an x, or without rows a unit
    // of its line.
    qreal aimOf(LogPosition position) const;

    const LogDocument *m_document;
    const DisplayRows *m_rows;
    LogPosition m_position;
    LogPosition m_anchor;
    qreal m_goalX = -1; // where up and down aim (aimOf), or -1
    LogChangeRegistration m_listening{*m_document, LogChangeStage::Places, *this};
};
