// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/log_cursor.h"
#include "log/view/log_document.h"

#include <QAccessible>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>

// The events that tell assistive technology what changed in the log. They
// follow the document's changes. The operator's own edits and caret moves are
// told at once, as a screen reader reads them as the answer to the key just
// pressed. Appends, which come by the hundred thousand a second, are told
// once a frame, as one insertion of everything appended since; lines the
// capacity rule dropped, as one removal at the start. Every offset is the
// change record's, in the text as the reader knows it. Nothing is built while
// nobody listens.
//
// The text an edit removes is copied while it is still there (at most
// kMaxUnits of it); when that copy cannot be had, a removal is told by a
// stand-in of blanks of its length, as Qt's own text widgets always tell it,
// and the edit goes ahead.
class LogAccessibilityEvents final : private LogChangeListener {
public:
    // The longest text one event or query carries.
    static constexpr std::int64_t kMaxUnits = std::int64_t(1) << 20;

    // Events go to QAccessible::updateAccessibility, and are made only while
    // an assistive technology listens. A test can watch them with none
    // running: the sink then gets every event (an empty one stops it).
    using EventSink = std::function<void(QAccessibleEvent *)>;
    static void setEventSink(EventSink sink);
    static bool wanted();
    static void send(QAccessibleEvent *event);

    LogAccessibilityEvents(QObject *target, const LogDocument &document, const LogCursor &cursor);
    LogAccessibilityEvents(const LogAccessibilityEvents &) = delete;
    LogAccessibilityEvents &operator=(const LogAccessibilityEvents &) = delete;

    // The caret or the selection moved: told at once when the operator moved
    // it, after any appends not told yet. When an append did, only a
    // selection it ended is told, with the next frame.
    void caretMoved(bool byOperator);
    // Tells what is pending; the view calls it once a frame.
    void flush();

private:
    void aboutToReplace(LogPosition from, LogPosition to) noexcept override;
    void documentChanged(const LogChange &change) noexcept override;
    // A removal of `units` at `offset` and an insertion of the change's new
    // text there, told at once.
    void tellEdit(const LogChange &change, std::int64_t units, bool withInserted);
    void tellDropped();
    void flushCaret();
    void forgetPending();

    QObject *m_target;
    const LogDocument &m_document;
    const LogCursor &m_cursor;
    // Where text the reader has not been told of starts (appended since the
    // last frame), or -1; and units dropped from the start not told yet.
    std::int64_t m_insertFrom = -1;
    std::int64_t m_dropped = 0;
    // The text an edit is about to remove, copied while it is there.
    QString m_removed;
    std::optional<TextRange> m_removedRange;
    bool m_caretMoved = false;
    bool m_selectionChanged = false;
    bool m_hadSelection = false;
    LogChangeRegistration m_listening{m_document, LogChangeStage::Accessibility, *this};
};
