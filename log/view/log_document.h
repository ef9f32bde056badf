// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/log_store.h"
#include "log/store/log_units.h"
#include "log/view/log_change_listener.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// A stretch of the text between two positions.
struct TextRange {
    LogPosition from;
    LogPosition to;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// The traffic log's text as the view reads and edits it: a LogStore, with
// UTF-16 offsets on top (as Qt and the accessibility layer count), and one
// notification of each change that every layer keeping a place in the text
// follows (LogChangeListener): cursors, display rows, the view, the
// accessibility layer, the input control, the announcer.
//
// Every change, whatever made it (an edit, an append, clear(), a lower
// capacity), is told once, with the store's record of it, after the text has
// changed, to the listeners stage by stage in the order tell() gives; none
// may fail, so no layer is left halfway through it.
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
    LineIndex lastLine() const { return m_store->lastLine(); }
    // The UTF-8 of a line, without its line break; it holds its bytes.
    LogLine lineBytes(LineIndex line) const { return m_store->line(line); }
    QString lineText(LineIndex line) const;
    // Behind a line's last byte, in front of its line break.
    LogPosition lineEnd(LineIndex line) const
    {
        return {line, ByteColumn(std::int64_t(m_store->lineLength(line)))};
    }
    LogPosition end() const { return lineEnd(lastLine()); }
    // True also for an empty text: a new line starts right there.
    bool endsWithLineBreak() const;
    // All UTF-16 units of the text, one for each line break.
    std::int64_t utf16Length() const { return m_store->utf16Length(); }

    LogPosition clamped(LogPosition position) const;
    Utf16Offset utf16OffsetOf(LogPosition position) const;
    LogPosition positionAtUtf16Offset(Utf16Offset offset) const;
    // The text between two positions (in either order), at most `maxUnits`
    // UTF-16 units of it.
    QString text(LogPosition from, LogPosition to, std::int64_t maxUnits) const;
    QString toPlainText() const;

    // Adds UTF-8 at the very end. beginAppend/commitAppend do the same
    // without a copy: write at most `maxBytes` into the buffer, then commit
    // the number written; nothing else may be called in between.
    LogChange append(std::string_view utf8);
    char *beginAppend(std::size_t maxBytes);
    LogChange commitAppend(std::size_t bytes);

    // Replaces the text between two positions (in either order) with UTF-8.
    // A place at the start of the replaced text stays in front of the new
    // text (LogChange::moved); whoever typed puts its cursor behind it.
    LogChange replace(LogPosition from, LogPosition to, std::string_view utf8);
    // Replaces the whole text: it is emptied, then the new text is appended
    // (two changes); every place goes to the start.
    void setText(std::string_view utf8);
    void clear();

private:
    friend class LogChangeRegistration;
    using Listeners = std::vector<LogChangeRegistration *>;
    static constexpr std::size_t kStages = std::size_t(LogChangeStage::Outside) + 1;

    Listeners &listeners(LogChangeStage stage) const { return m_listeners[std::size_t(stage)]; }
    // Who hears a change, in which order, and why.
    void tell(const LogChange &change) const;
    void tellAboutToReplace(LogPosition from, LogPosition to) const;

    std::unique_ptr<LogStore> m_store;
    mutable std::array<Listeners, kStages> m_listeners;
};
