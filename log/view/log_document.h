// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/log_store.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class LogCursor;

// A stretch of the text between two positions.
struct TextRange {
    LogPosition from;
    LogPosition to;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// What one edit did: the text from `from` to `removedTo` (positions as they
// were before the edit) gave way to text that ends at `insertedTo` (as it is
// after the edit).
struct LogEdit {
    LogPosition from;
    LogPosition removedTo;
    LogPosition insertedTo;

    // Where a place that stood at `p` before the edit stands after it: in
    // front of the edit it stays, inside the removed text it goes behind the
    // inserted text, behind the edit it moves along with the text.
    LogPosition moved(LogPosition p) const;
};

// The traffic log's text as the view reads and edits it: a LogStore, with
// UTF-16 offsets on top (as Qt and the accessibility layer count), edits
// that keep every cursor in place, and the lines that the store's capacity
// rule drops taken out of every cursor.
//
// Positions are a line and a byte column in that line's UTF-8; a position
// that comes from outside is clamped to the text and to the start of the
// character it falls in.
class LogDocument {
public:
    explicit LogDocument(std::size_t capacityBytes = LogStore::defaultCapacity());
    ~LogDocument();
    LogDocument(const LogDocument &) = delete;
    LogDocument &operator=(const LogDocument &) = delete;

    const LogStore &store() const { return *m_store; }
    // Drops the oldest lines at once if the text is already beyond it.
    void setCapacity(std::size_t bytes);

    std::int64_t lineCount() const { return m_store->lineCount(); }
    // The UTF-8 of a line, without its line break; valid until the next read.
    std::string_view lineBytes(std::int64_t line) const { return m_store->line(line); }
    QString lineText(std::int64_t line) const;
    LogPosition end() const;
    // True also for an empty text: a new line starts right there.
    bool endsWithLineBreak() const;
    // All UTF-16 units of the text, one for each line break.
    std::int64_t utf16Length() const { return m_store->utf16Length(); }

    LogPosition clamped(LogPosition position) const;
    std::int64_t utf16OffsetOf(LogPosition position) const;
    LogPosition positionAtUtf16Offset(std::int64_t offset) const;
    // The text between two positions (in either order), at most `maxUnits`
    // UTF-16 units of it.
    QString text(LogPosition from, LogPosition to, std::int64_t maxUnits) const;
    QString toPlainText() const;

    // Adds UTF-8 at the very end. beginAppend/commitAppend do the same
    // without a copy: write at most `maxBytes` into the buffer, then commit
    // the number written; nothing else may be called in between.
    void append(std::string_view utf8);
    char *beginAppend(std::size_t maxBytes);
    void commitAppend(std::size_t bytes);

    // Replaces the text between two positions (in either order) with UTF-8.
    // Cursors move along (LogEdit::moved), the `editing` one (if any) to the
    // end of the new text, as a text cursor that types does; then the lines
    // the capacity rule dropped, if it ran, are taken out of every cursor.
    // The result is in the line numbers before that drop (droppedLines()
    // tells how many went).
    LogEdit replace(LogPosition from, LogPosition to, std::string_view utf8,
                    LogCursor *editing = nullptr);
    // Replaces the whole text; every cursor goes to the start.
    void setText(std::string_view utf8);
    void clear();

    // How many lines the capacity rule has dropped from the start since the
    // document was made.
    std::int64_t droppedLines() const { return m_store->droppedLines(); }

private:
    friend class LogCursor;
    void attach(LogCursor *cursor);
    void detach(LogCursor *cursor);
    // The capacity rule dropped `dropped` lines from the front: cursors
    // follow.
    void afterDrops(std::int64_t dropped);
    void moveCursorsToStart();

    std::unique_ptr<LogStore> m_store;
    std::vector<LogCursor *> m_cursors;
};
