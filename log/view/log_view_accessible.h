// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/log_document.h"

#include <QAccessibleWidget>

#include <cstdint>
#include <utility>

class LogView;

// The traffic log for screen readers and other assistive technology: a
// multi-line editable text whose offsets are UTF-16 units of the whole log.
// Offsets are ints; a log longer than that is reachable up to INT_MAX. One
// answer carries at most a mebi-unit of text. Lines are display rows (what a
// screen reader reads as a line), paragraphs are the text's lines. It reads
// and edits the view through the view's public operations only; the events
// that tell of changes are LogAccessibilityEvents'. Its members are called
// straight from the accessibility bridge, so each runs inside the error
// boundary: a failure is reported (an edit that runs out of memory with the
// messages of a paste that does), and a question gets an empty answer.
class LogViewAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit LogViewAccessible(LogView *view);

    // Registers the factory once; LogView's constructor calls it.
    static void install();

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString &text) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    // UTF-16 offsets of the whole text, from and to.
    using Range = std::pair<Utf16Offset, Utf16Offset>;
    LogView *view() const;
    const LogDocument &document() const;
    // The end of the text as a screen reader counts it: at most INT_MAX.
    Utf16Offset end() const;
    // The place at an offset a screen reader gives, clamped to the text.
    LogPosition position(int offset) const;
    Range offsets(const TextRange &range) const;
    // The item of a kind that holds an offset; the items of a kind cover the
    // text without gaps, except rows and lines, which leave out line breaks.
    Range itemAt(Utf16Offset offset, QAccessible::TextBoundaryType type) const;
    Range lineRange(LineIndex line) const;
    QString answer(Range range, int *startOffset, int *endOffset) const;
    QString textAfter(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                      int *endOffset) const;
    QString textBefore(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                       int *endOffset) const;
};
