// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/log_store.h"
#include "log/view/line_layouts.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>

#include <memory>
#include <string_view>

class QMenu;
class QMimeData;
class LogViewAccessible;

// The traffic log's pane: a multi-line editable text over a LogStore that
// lays out and paints only the lines on screen.
//
// Long lines wrap at the pane's width and stay one line of the text. The
// vertical scroll bar is always on and counts lines (its value is the top
// line); there is no horizontal scrolling. The caret and the selection are
// places in the text (line, byte column). When the caret stands at the end,
// as every append leaves it, the view follows the end.
//
// Appends cost the same however long the log is: they change the store and
// mark the pane dirty. At most once a frame (kFrameMs) the view settles the
// scroll position, the scroll bar and the accessibility events and asks for
// one repaint.
class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    // A Copy or Cut of more characters than this is refused with a message:
    // the clipboard holds its text whole, twice over (as UTF-16 here and as
    // UTF-8 for the program that pastes), so a week's log cannot go there.
    static constexpr std::int64_t kMaxCopyUnits = std::int64_t(64) << 20;

    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // The text, for reading. Writes go through the view, which keeps the
    // caret, the scroll position and the accessibility layer in step.
    LogStore &store() { return *m_store; }

    std::int64_t lineCount() const { return m_store->lineCount(); }
    QString lineText(std::int64_t line) const;
    // The whole text. Only for small logs: tests and tools.
    QString toPlainText() const;
    bool endsWithLineBreak() const;
    LogPosition endPosition() const;

    // Replaces the whole text; the caret goes to the start.
    void setPlainText(const QString &text);
    // Empties the text at once; caret and scroll go back to the start.
    void clear();

    // Adds UTF-8 at the end of the text; the caret then stands behind it with
    // no selection and the view follows the end. beginAppend/commitAppend do
    // the same without a copy: write at most `maxBytes` into the buffer, then
    // commit the number written.
    void appendAtEnd(std::string_view utf8);
    char *beginAppend(std::size_t maxBytes);
    void commitAppend(std::size_t bytes);
    // Emits lineAppended when anything listens: the appender says which line
    // its text went to.
    void reportAppendedLine(std::int64_t line);

    LogPosition caret() const { return m_caret; }
    LogPosition anchor() const { return m_anchor; }
    bool hasSelection() const { return m_caret != m_anchor; }
    // Sets anchor and caret (clamped to the text and to character starts).
    void setSelection(LogPosition anchor, LogPosition caret);
    void setCaret(LogPosition caret) { setSelection(caret, caret); }
    QString selectedText() const;
    void selectAll();

    // Edits as the operator makes them: the text replaces the selection.
    void insertText(const QString &text);
    void deleteSelection();
    void cut();
    void copy();
    void paste();
    // The most UTF-16 units a Copy or Cut takes (kMaxCopyUnits unless set).
    void setCopyLimit(std::int64_t units) { m_copyLimit = units; }
    std::int64_t copyLimit() const { return m_copyLimit; }

    // Where the caret is drawn, in viewport coordinates; empty when it is
    // not on screen.
    QRect caretRect();
    // The rectangle of the character at a position, in viewport coordinates;
    // empty when it is not on screen.
    QRect characterRect(LogPosition position);
    // The position under a point of the viewport, in the nearest row: the
    // nearest place between characters, or the start of the character hit.
    LogPosition positionAt(QPointF point,
                           QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters);
    // Scrolls as little as needed to show a position.
    void ensureVisible(LogPosition position);
    // The text (at most `maxUnits` UTF-16 units of it) between two positions.
    QString textBetween(LogPosition from, LogPosition to, std::int64_t maxUnits) const;

    // UTF-16 offsets of the whole text, as the accessibility layer counts.
    std::int64_t offsetOf(LogPosition position) const;
    LogPosition positionOfOffset(std::int64_t offset) const;

    QMenu *createStandardContextMenu(QPoint position = QPoint());

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // Only emitted while something is connected.
    void lineAppended(qint64 line);
    void textChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class LogViewAccessible;

    // The scroll position and everything derived from it, once a frame.
    void markDirty();
    void settle();
    void settleIfDirty();
    void syncScrollBar();
    void flushAccessibility();
    void accessibilityTextEvent(std::int64_t offset, const QString &removed,
                                const QString &inserted);
    void checkDroppedLines();
    void wholeTextReplaced(std::int64_t oldCount, bool follow);
    void afterStoreAppend(std::int64_t oldLastLine, std::int64_t countBefore, std::size_t units);

    // Display rows.
    qreal availableHeight() const;
    void updateLayoutWidth();
    template<class F> void forEachVisibleRow(F &&visit);
    RowPosition bottomAnchoredTop(RowPosition bottom);
    RowPosition clampRow(RowPosition row);
    void scrollToShow(const RowPosition &target);
    bool scrollRows(int rows);

    // Caret movement.
    LogPosition clampPosition(LogPosition position) const;
    // The next or previous place the caret may stop at, by character or by
    // word; across a line break to the neighbouring line.
    LogPosition nextStop(LogPosition position, QTextLayout::CursorMode mode);
    LogPosition previousStop(LogPosition position, QTextLayout::CursorMode mode);
    LogPosition nextCharacter(LogPosition p) { return nextStop(p, QTextLayout::SkipCharacters); }
    LogPosition previousCharacter(LogPosition p)
    {
        return previousStop(p, QTextLayout::SkipCharacters);
    }
    LogPosition nextWord(LogPosition p) { return nextStop(p, QTextLayout::SkipWords); }
    LogPosition previousWord(LogPosition p) { return previousStop(p, QTextLayout::SkipWords); }
    LogPosition rowStart(LogPosition position);
    LogPosition rowEnd(LogPosition position);
    LogPosition positionInRow(const RowPosition &row, qreal x,
                              QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters);
    LogPosition moveRows(LogPosition from, int rows);
    qreal caretX();
    void wordAt(LogPosition position, LogPosition &start, LogPosition &end);
    void moveCaret(LogPosition to, bool keepAnchor);
    void caretMoved();
    void extendMouseSelection(LogPosition to);
    void restartBlink();
    void surroundingWindow(std::int64_t &from, std::int64_t &to) const;

    // Edits: `utf8` replaces the text between two positions; `shown` is the
    // same text for the accessibility layer.
    void replace(LogPosition from, LogPosition to, std::string_view utf8, QStringView shown,
                 bool moveCaretBehind = true);
    void replaceWithText(LogPosition from, LogPosition to, const QString &text,
                         bool moveCaretBehind = true);
    bool copyRange(LogPosition from, LogPosition to);
    void refuseCopy(std::int64_t units);
    void updatePrimarySelection();
    void pasteFrom(const QMimeData *data);

    std::unique_ptr<LogStore> m_store;
    mutable LineLayouts m_layouts;

    LogPosition m_caret;
    LogPosition m_anchor;
    RowPosition m_top;
    RowPosition m_bottomTop; // the top row when the end is shown at the bottom
    qreal m_goalX = -1;      // where up and down aim, or -1
    bool m_follow = false;
    bool m_ensureCaret = false;
    std::int64_t m_droppedSeen = 0;
    std::int64_t m_staleFrom = -1;
    int m_visibleLines = 1;
    std::int64_t m_copyLimit = kMaxCopyUnits;

    std::int64_t m_appendLastLine = 0;
    std::int64_t m_appendCountBefore = 0;
    char *m_appendBuffer = nullptr;

    bool m_dirty = false;
    QBasicTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
    bool m_syncingScrollBar = false;

    QBasicTimer m_blinkTimer;
    bool m_caretShown = true;
    bool m_caretMovedSinceSettle = false;

    QBasicTimer m_autoScrollTimer;
    QPoint m_mousePosition;
    bool m_mouseSelecting = false;
    bool m_wordSelecting = false;
    LogPosition m_wordStart;
    LogPosition m_wordEnd;
    int m_wheelRemainder = 0;

    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_preeditCursorVisible = true;

    std::int64_t m_accessibleInsertFrom = -1;
    std::int64_t m_accessibleDropped = 0;
    bool m_accessibleCaretMoved = false;
    bool m_accessibleSelectionChanged = false;
    bool m_hadSelection = false;
};
