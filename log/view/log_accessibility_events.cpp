// SPDX-License-Identifier: MIT
#include "log/view/log_accessibility_events.h"

#include "core/error_guard.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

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

namespace {
// A stand-in of blanks for text the reader is told only the length of (as
// Qt's text widgets tell every removal); nothing when even that cannot be
// had for lack of memory, and the event is not told.
QString blanks(std::int64_t units) noexcept
{
    try {
        return QString(qsizetype(std::min(units, LogAccessibilityEvents::kMaxUnits)),
                       QLatin1Char(' '));
    } catch (const std::bad_alloc &) {
        return QString();
    }
}

// The text of an event as read, or its stand-in when there is no memory for it.
template<class Read> QString textOr(std::int64_t units, Read &&read)
{
    try {
        return read();
    } catch (const std::bad_alloc &) {
        return blanks(units);
    }
}
} // namespace

void LogAccessibilityEvents::forgetPending()
{
    m_insertFrom = -1;
    m_dropped = 0;
    m_removed = QString();
    m_removedRange.reset();
}

void LogAccessibilityEvents::aboutToReplace(LogPosition from, LogPosition to) noexcept
{
    m_removed = QString();
    m_removedRange.reset();
    if (from == to || !wanted())
        return;
    try {
        m_removed = m_document.text(from, to, kMaxUnits);
        m_removedRange = {from, to};
    } catch (...) {
        // Told by a stand-in of its length.
    }
}

void LogAccessibilityEvents::documentChanged(const LogChange &change) noexcept
{
    if (!wanted()) {
        forgetPending();
        return;
    }
    // The reader knows the text up to where the appends not told yet start:
    // a change there is told with them; one that starts before is told now.
    const std::int64_t known = m_insertFrom < 0 ? change.before.utf16Units : m_insertFrom;
    const std::int64_t at = change.utf16Offset.units();
    const std::int64_t removedEnd = at + change.removed.utf16Units;
    try {
        if (at < known)
            tellEdit(change, std::min(removedEnd, known) - at, removedEnd <= known);
    } catch (...) {
        reportCurrentException();
    }
    if (at < known) {
        // What the edit inserted beyond the known text joins what is not
        // told yet.
        if (m_insertFrom >= 0)
            m_insertFrom = removedEnd <= known ? m_insertFrom + change.inserted.utf16Units -
                                                     change.removed.utf16Units
                                               : at;
    } else if (m_insertFrom < 0 && change.inserted.utf16Units > 0) {
        m_insertFrom = at; // appended (or typed) at the end
    }
    m_removed = QString();
    m_removedRange.reset();
    if (change.dropped.utf16Units > 0) {
        // The reader loses what it knew of the dropped lines.
        const std::int64_t knownNow =
            m_insertFrom < 0 ? m_document.utf16Length() + change.dropped.utf16Units : m_insertFrom;
        m_dropped += std::min(change.dropped.utf16Units, knownNow);
        if (m_insertFrom >= 0)
            m_insertFrom = std::max<std::int64_t>(0, m_insertFrom - change.dropped.utf16Units);
    }
}

void LogAccessibilityEvents::tellEdit(const LogChange &change, std::int64_t units,
                                      bool withInserted)
{
    const std::int64_t insertedUnits = withInserted ? change.inserted.utf16Units : 0;
    if (units <= 0 && insertedUnits <= 0)
        return;
    tellDropped(); // the offsets below are those of the text after it
    QString removed;
    if (units > 0) {
        const bool copied = m_removedRange == TextRange{change.at, change.removedEnd()} &&
                            m_removed.size() == std::min(change.removed.utf16Units, kMaxUnits);
        if (copied) {
            removed = std::move(m_removed);
            removed.truncate(qsizetype(std::min(units, kMaxUnits)));
        } else {
            removed = blanks(units);
        }
    }
    QString inserted;
    if (insertedUnits > 0) {
        // Read back where it stands now, unless the capacity rule took it.
        if (change.at.line < LineIndex(change.dropped.lines))
            inserted = blanks(insertedUnits);
        else
            inserted = textOr(insertedUnits, [&] {
                return m_document.text(change.afterDrop(change.at),
                                       change.afterDrop(change.insertedEnd()), kMaxUnits);
            });
    }
    const int offset = change.utf16Offset.clampedToInt();
    if (removed.isEmpty() && inserted.isEmpty()) {
        return;
    } else if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(m_target, offset, inserted);
        send(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(m_target, offset, removed);
        send(&event);
    } else {
        QAccessibleTextUpdateEvent event(m_target, offset, removed, inserted);
        send(&event);
    }
}

void LogAccessibilityEvents::tellDropped()
{
    if (m_dropped <= 0)
        return;
    // The removed text is gone; a stand-in of its length tells how much.
    const QString removed = blanks(std::exchange(m_dropped, 0));
    if (removed.isEmpty())
        return;
    QAccessibleTextRemoveEvent event(m_target, 0, removed);
    send(&event);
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
        forgetPending();
        m_caretMoved = m_selectionChanged = false;
        return;
    }
    tellDropped();
    if (m_insertFrom >= 0) {
        // Everything appended since the last frame, as one insertion.
        const std::int64_t from = std::exchange(m_insertFrom, -1);
        const std::int64_t units = m_document.utf16Length() - from;
        if (units > 0) {
            const QString text = textOr(units, [&] {
                return m_document.text(m_document.positionAtUtf16Offset(Utf16Offset(from)),
                                       m_document.end(), kMaxUnits);
            });
            if (!text.isEmpty()) {
                QAccessibleTextInsertEvent inserted(m_target, Utf16Offset(from).clampedToInt(),
                                                    text);
                send(&inserted);
            }
        }
    }
    flushCaret();
}

void LogAccessibilityEvents::flushCaret()
{
    if (m_selectionChanged) {
        m_selectionChanged = false;
        const TextRange selection = m_cursor.selection();
        const Utf16Offset a = m_document.utf16OffsetOf(selection.from);
        const Utf16Offset b = m_cursor.hasSelection() ? m_document.utf16OffsetOf(selection.to) : a;
        QAccessibleTextSelectionEvent event(m_target, a.clampedToInt(), b.clampedToInt());
        event.setCursorPosition(m_document.utf16OffsetOf(m_cursor.position()).clampedToInt());
        send(&event);
    }
    if (m_caretMoved) {
        m_caretMoved = false;
        QAccessibleTextCursorEvent event(
            m_target, m_document.utf16OffsetOf(m_cursor.position()).clampedToInt());
        send(&event);
    }
}
