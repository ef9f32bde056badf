// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/line_layouts.h"
#include "log/view/log_accessibility_events.h"
#include "log/view/log_cursor.h"
#include "log/view/log_document.h"
#include "log/view/log_input_control.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMetaMethod>

#include <string_view>

class QMenu;

// The traffic log's pane: a multi-line editable text over a LogDocument that
// lays out and paints only the display rows on screen.
//
// Long lines wrap at the pane's width and stay one line of the text; there
// is no horizontal scrolling. The vertical scroll bar is always on and counts
// display rows (RowIndex: a line not laid out yet counts as one); its arrows
// and page steps move by rows and pages of rows from where the view stands.
// When the caret stands at the end with nothing selected, as every append
// leaves it, the view follows the end.
//
// Every change of the text, whoever made it, reaches the view's layers as
// the document's one notification of it (LogChangeListener), in the order
// LogDocument::tell() gives: the cursor and the input control's places, the
// display rows, the view's own rows, the accessibility events, and last the
// world outside (textChanged, the announcer).
//
// Appends cost the same however long the log is: they change the document
// and mark the pane dirty. At most once a frame (kFrameMs) the view settles
// the scroll position, the scroll bar and the accessibility events of the
// appends, and asks for one repaint. Whatever reads the view (painting, a
// click, a screen reader) reads it as it was last settled: as on screen.
//
// Input goes to its control (LogInputControl), which edits the document,
// moves the cursor and asks the view where things are on screen.
//
// Every entry from Qt (an event, a timer, a query of an input method) runs
// inside the program's error boundary: an error one raises (a paste without
// the memory for it) goes to the error report, and the text stays as it was.
class LogView : public QAbstractScrollArea, private LogInputHost, private LogChangeListener {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    static constexpr std::int64_t kMaxCopyUnits = LogInputControl::kMaxCopyUnits;

    explicit LogView(QWidget *parent = nullptr,
                     std::size_t capacityBytes = LogStore::defaultCapacity());
    ~LogView() override;

    // The text and the caret, for reading. Writes go through the view, which
    // keeps the caret, the scroll position and the accessibility layer in
    // step.
    const LogDocument &document() const { return m_document; }
    const LogStore &store() const { return m_document.store(); }
    const LogCursor &cursor() const { return m_cursor; }
    // The display rows, as laid out at the pane's width.
    const LineLayouts &layouts() const { return m_layouts; }

    std::int64_t lineCount() const { return m_document.lineCount(); }
    LineIndex lastLine() const { return m_document.lastLine(); }
    QString lineText(LineIndex line) const { return m_document.lineText(line); }
    // The whole text. Only for small logs: tests and tools.
    QString toPlainText() const { return m_document.toPlainText(); }
    bool endsWithLineBreak() const { return m_document.endsWithLineBreak(); }
    LogPosition endPosition() const { return m_document.end(); }
    QString textBetween(LogPosition from, LogPosition to, std::int64_t maxUnits) const
    {
        return m_document.text(from, to, maxUnits);
    }
    Utf16Offset utf16OffsetOf(LogPosition position) const
    {
        return m_document.utf16OffsetOf(position);
    }
    LogPosition positionAtUtf16Offset(Utf16Offset offset) const
    {
        return m_document.positionAtUtf16Offset(offset);
    }

    // Replaces the whole text; the caret goes to the start.
    void setPlainText(const QString &text);
    // Empties the text at once; caret and scroll go back to the start.
    void clear();
    // The most memory the text may take (LogStore's capacity rule).
    void setCapacity(std::size_t bytes);

    // Adds UTF-8 at the end of the text; the caret then stands behind it with
    // no selection and the view follows the end. beginAppend/commitAppend do
    // the same without a copy: write at most `maxBytes` into the buffer, then
    // commit the number written.
    void appendAtEnd(std::string_view utf8);
    char *beginAppend(std::size_t maxBytes);
    void commitAppend(std::size_t bytes);
    // Emits lineAppended when anything listens: the appender says which line
    // its text went to.
    void reportAppendedLine(LineIndex line);

    LogPosition caret() const { return m_cursor.position(); }
    LogPosition anchor() const { return m_cursor.anchor(); }
    bool hasSelection() const { return m_cursor.hasSelection(); }

    // The caret, the selection, edits and the clipboard, as the operator's
    // input makes them (LogInputControl says what each does). While a
    // composition is under way, typing goes where it stands.
    void setSelection(LogPosition anchor, LogPosition caret)
    {
        m_input.setSelection(anchor, caret);
    }
    void setCaret(LogPosition caret) { m_input.setCaret(caret); }
    void moveCaret(LogCursor::Move move, LogCursor::MoveMode mode, int n = 1)
    {
        m_input.moveCaret(move, mode, n);
    }
    QString selectedText() const { return m_input.selectedText(); }
    void selectAll() { m_input.selectAll(); }
    using Caret = LogInputHost::CaretAfterEdit;
    void replaceText(LogPosition from, LogPosition to, const QString &text,
                     Caret caret = Caret::BehindText)
    {
        m_input.replaceText(from, to, text, caret);
    }
    void insertText(const QString &text) { m_input.insertText(text); }
    void deleteSelection() { m_input.deleteSelection(); }
    void cut() { m_input.cut(); }
    void copy() { m_input.copy(); }
    void paste(QClipboard::Mode mode = QClipboard::Clipboard) { m_input.paste(mode); }
    void copySelectionToPrimary() { m_input.copySelectionToPrimary(); }
    void setCopyLimit(std::int64_t units) { m_input.setCopyLimit(units); }
    QMenu *createStandardContextMenu() { return m_input.createStandardContextMenu(); }
    bool isComposing() const { return m_input.isComposing(); }

    // Where the caret is drawn (in a composition under way: its own caret),
    // in viewport coordinates; empty when it is not on screen.
    QRect caretRect() const override;
    // The rectangle of the character at a position, in viewport coordinates;
    // empty when it is not on screen.
    QRect characterRect(LogPosition position) const override;
    // The position under a point of the viewport, in the nearest row: the
    // nearest place between characters, or the start of the character hit.
    LogPosition
    positionAt(QPointF point,
               QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters) const override;
    // The display row at the top of the pane, and how many rows fit in it.
    RowPosition topRow() const { return m_top; }
    int rowsPerPage() const override;
    // Scrolls by display rows (negative: up); false when it could not move.
    bool scrollByRows(int rows) override;
    // Scrolls as little as needed to show a position.
    void ensureVisible(LogPosition position);

    // An input method's question; a failure to answer is reported and
    // answered with an empty value.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // Only emitted while something is connected.
    void lineAppended(qint64 line);
    // The text changed, after every layer of the view has followed it.
    void textChanged();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;

private:
    // What the input control asks of the view (LogInputHost).
    QRect viewportRect() const override;
    void cursorChanged(Reveal reveal) override;
    void preeditChanged() override;

    // The document changed: the rows the view keeps stay on their text.
    void documentChanged(const LogChange &change) noexcept override;
    // The view tells the world outside of a change, once every layer has
    // followed it.
    struct SignalsOutside final : LogChangeListener {
        explicit SignalsOutside(LogView &v)
            : view(v)
        {
        }
        void documentChanged(const LogChange &change) noexcept override;
        LogView &view;
    };
    // A new text: the view starts again at its top.
    void startOver(bool follow);

    // What changed since the last frame, and settling it.
    void markDirty();
    void settle();
    void settleIfDirty();
    void caretMoved(bool byOperator);
    void emitTextChanged();
    // Emits a signal only while something listens: appends come by the
    // hundred thousand a second, and most of them have no listener.
    template<class Signal, class... Args> void emitIfConnected(Signal signal, Args... args)
    {
        static const QMetaMethod method = QMetaMethod::fromSignal(signal);
        if (isSignalConnected(method))
            (this->*signal)(args...);
    }

    // Scrolling and the scroll bar.
    qreal availableHeight() const;
    template<class F> void forEachVisibleRow(F &&visit) const;
    // The top row of a page whose bottom row is `bottom`.
    RowPosition topOfPageEndingAt(RowPosition bottom) const;
    RowPosition clampRow(RowPosition row) const;
    void scrollToShow(const RowPosition &target);
    std::int64_t rowValue(const RowPosition &row) const;
    std::int64_t scrollMaximum() const;
    void syncScrollBar();
    void onScrollBarAction(int action);

    void restartBlink();
    // Where in a segment's layout the caret stands (in a preedit: its own
    // caret), and how wide it is drawn.
    int caretLayoutPosition(const LineSegment &s) const;
    int caretWidth() const;
    QRect caretRectIn(const RowPosition &row, qreal y, const LineSegment &s) const;

    LogDocument m_document;
    LineLayouts m_layouts;
    LogCursor m_cursor;
    LogAccessibilityEvents m_accessibility;
    LogInputControl m_input;

    RowPosition m_top;
    RowPosition m_lastPageTop; // the top row of the page that shows the end at its bottom
    bool m_follow = false;
    bool m_ensureCaret = false;

    bool m_dirty = false;
    QBasicTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
    bool m_syncingScrollBar = false;

    QBasicTimer m_blinkTimer;
    bool m_caretShown = true;
    bool m_caretMovedSinceSettle = false;

    LogChangeRegistration m_listening{m_document, LogChangeStage::ViewRows, *this};
    SignalsOutside m_signalsOutside{*this};
    LogChangeRegistration m_signalsListening{m_document, LogChangeStage::Outside, m_signalsOutside};
};
