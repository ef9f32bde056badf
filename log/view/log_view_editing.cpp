// SPDX-License-Identifier: MIT
// An edit of the log view's text, as its input control makes it: the
// document changes, and the view's layers follow.
#include "log/view/log_view.h"

#include "log/store/utf8.h"

#include <algorithm>

void LogView::replace(LogPosition from, LogPosition to, std::string_view utf8, QStringView shown,
                      CaretAfterEdit caret)
{
    from = m_document.clamped(from);
    to = m_document.clamped(to);
    if (to < from)
        std::swap(from, to);
    if (from == to && utf8.empty())
        return;
    const bool accessible = LogAccessibilityEvents::wanted();
    // Appends not yet told go first, so that the offsets below hold.
    if (accessible)
        m_accessibility.flush();
    const std::int64_t offset = accessible ? m_document.utf16OffsetOf(from) : 0;
    const std::int64_t removedUnits = accessible ? m_document.utf16OffsetOf(to) - offset : 0;
    const QString removed =
        accessible ? m_document.text(from, to, LogAccessibilityEvents::kMaxUnits) : QString();
    const QString inserted =
        accessible ? shown.left(qsizetype(LogAccessibilityEvents::kMaxUnits)).toString()
                   : QString();
    const std::int64_t unitsBefore = m_document.utf16Length();
    const std::int64_t droppedBefore = m_document.droppedLines();

    const LogEdit edit = m_document.replace(
        from, to, utf8, caret == CaretAfterEdit::BehindText ? &m_cursor : nullptr);
    const std::int64_t linesAdded = edit.insertedTo.line - edit.removedTo.line;
    m_layouts.linesReplaced(edit.from.line, edit.removedTo.line, linesAdded);
    if (m_top.line > edit.removedTo.line)
        m_top.line += linesAdded;
    // The capacity rule may have taken lines from the start meanwhile.
    std::int64_t droppedUnits = 0;
    if (m_document.droppedLines() != droppedBefore) {
        if (accessible)
            droppedUnits = std::max<std::int64_t>(
                0, unitsBefore - removedUnits + utf16Length(utf8) - m_document.utf16Length());
        followDroppedLines();
    }
    m_ensureCaret = caret == CaretAfterEdit::BehindText;
    m_follow = m_ensureCaret && m_cursor.position() == m_document.end();
    if (accessible) {
        m_accessibility.dropped(droppedUnits);
        m_accessibility.replaced(std::max<std::int64_t>(0, offset - droppedUnits), removed,
                                 inserted);
    }
    caretMoved(true);
    emitTextChanged();
    markDirty();
}
