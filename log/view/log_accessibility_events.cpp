// SPDX-License-Identifier: MIT
#include "log/view/log_accessibility_events.h"

#include <algorithm>
#include <climits>

namespace {
LogAccessibilityEvents::EventSink &eventSink()
{
    static LogAccessibilityEvents::EventSink sink;
    return sink;
}
} // namespace

void LogAccessibilityEvents::setEventSink(EventSink sink)
{
    eventSink() = std::move(sink);
}

bool LogAccessibilityEvents::wanted()
{
    return QAccessible::isActive() || eventSink();
}

void LogAccessibilityEvents::send(QAccessibleEvent *event)
{
    if (eventSink())
        eventSink()(event);
    QAccessible::updateAccessibility(event);
}

LogAccessibilityEvents::LogAccessibilityEvents(QObject *target, const LogDocument &document,
                                               const LogCursor &cursor)
    : m_target(target)
    , m_document(document)
    , m_cursor(cursor)
{
}

void LogAccessibilityEvents::appended(std::int64_t unitsBefore)
{
    if (m_insertFrom < 0 && wanted())
        m_insertFrom = unitsBefore;
}

void LogAccessibilityEvents::dropped(std::int64_t units)
{
    if (!wanted())
        return;
    m_dropped += units;
    if (m_insertFrom >= 0)
        m_insertFrom = std::max<std::int64_t>(0, m_insertFrom - units);
}

void LogAccessibilityEvents::replaced(std::int64_t offset, const QString &removed,
                                      const QString &inserted)
{
    if (!wanted() || (removed.isEmpty() && inserted.isEmpty()))
        return;
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(m_target, clampToInt(offset), inserted);
        send(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(m_target, clampToInt(offset), removed);
        send(&event);
    } else {
        QAccessibleTextUpdateEvent event(m_target, clampToInt(offset), removed, inserted);
        send(&event);
    }
}

void LogAccessibilityEvents::caretMoved(bool byOperator)
{
    if (m_cursor.hasSelection() || m_hadSelection)
        m_selectionChanged = true;
    m_hadSelection = m_cursor.hasSelection();
    if (!byOperator) {
        // An append carries the caret to the end without a caret event: a
        // screen reader reads a caret move as the answer to the operator's
        // last key, and would read the empty line the caret landed on. The
        // new lines are announced instead (LogAnnouncer); the caret's place
        // is there for whoever asks.
        return;
    }
    m_caretMoved = true;
    // Appends not told yet go first, so that the caret's offset holds.
    flush();
}

void LogAccessibilityEvents::flush()
{
    if (!wanted()) {
        m_insertFrom = -1;
        m_dropped = 0;
        m_caretMoved = m_selectionChanged = false;
        return;
    }
    if (m_dropped > 0) {
        // The removed text is gone; a stand-in of its length tells how much.
        QAccessibleTextRemoveEvent removed(
            m_target, 0, QString(qsizetype(std::min(m_dropped, kMaxUnits)), QLatin1Char(' ')));
        send(&removed);
        m_dropped = 0;
    }
    if (m_insertFrom >= 0) {
        // Everything appended since the last frame, as one insertion.
        const std::int64_t from = m_insertFrom;
        m_insertFrom = -1;
        if (from < m_document.utf16Length()) {
            QAccessibleTextInsertEvent inserted(
                m_target, clampToInt(from),
                m_document.text(m_document.positionAtUtf16Offset(from), m_document.end(),
                                kMaxUnits));
            send(&inserted);
        }
    }
    flushCaret();
}

void LogAccessibilityEvents::flushCaret()
{
    if (m_selectionChanged) {
        m_selectionChanged = false;
        const TextRange selection = m_cursor.selection();
        const std::int64_t a = m_document.utf16OffsetOf(selection.from);
        const std::int64_t b = m_cursor.hasSelection() ? m_document.utf16OffsetOf(selection.to) : a;
        QAccessibleTextSelectionEvent event(m_target, clampToInt(a), clampToInt(b));
        event.setCursorPosition(clampToInt(m_document.utf16OffsetOf(m_cursor.position())));
        send(&event);
    }
    if (m_caretMoved) {
        m_caretMoved = false;
        QAccessibleTextCursorEvent event(m_target,
                                         clampToInt(m_document.utf16OffsetOf(m_cursor.position())));
        send(&event);
    }
}
