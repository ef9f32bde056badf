// SPDX-License-Identifier: MIT
#pragma once

#include "log/view/log_cursor.h"
#include "log/view/log_document.h"

#include <QAccessible>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>

// Accessibility counts offsets in int: past INT_MAX they are clamped, never
// wrapped.
inline int clampToInt(std::int64_t offset)
{
    return int(std::clamp<std::int64_t>(offset, 0, INT_MAX));
}

// The events that tell assistive technology what changed in the log. The
// operator's own edits and caret moves are told at once, as a screen reader
// reads them as the answer to the key just pressed. Appends, which come by
// the hundred thousand a second, are told once a frame, as one insertion of
// everything appended since. Nothing is built while nobody listens.
class LogAccessibilityEvents {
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

    // Text was appended at the end; the text held `unitsBefore` units before.
    void appended(std::int64_t unitsBefore);
    // The capacity rule took `units` units from the start.
    void dropped(std::int64_t units);
    // An edit at `offset`: `removed` gave way to `inserted` (each cut to
    // kMaxUnits). Appends not told yet go first, so that offsets hold.
    void replaced(std::int64_t offset, const QString &removed, const QString &inserted);
    // The caret or the selection moved: told at once when the operator moved
    // it. When an append did, only a selection it ended is told, with the
    // next frame.
    void caretMoved(bool byOperator);
    // Tells what is pending; the view calls it once a frame.
    void flush();

private:
    void flushCaret();

    QObject *m_target;
    const LogDocument &m_document;
    const LogCursor &m_cursor;
    std::int64_t m_insertFrom = -1;
    std::int64_t m_dropped = 0;
    bool m_caretMoved = false;
    bool m_selectionChanged = false;
    bool m_hadSelection = false;
};
