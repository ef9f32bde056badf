// SPDX-License-Identifier: MIT
#include "log/view/log_document.h"

#include "log/store/utf8.h"
#include "log/view/utf16_text.h"

#include <QtGlobal>

#include <algorithm>

LogDocument::LogDocument(std::size_t capacityBytes)
    : m_store(std::make_unique<LogStore>(capacityBytes))
{
}

LogDocument::~LogDocument()
{
    for (const Listeners &stage : m_listeners)
        for (LogChangeRegistration *registration : stage)
            registration->m_document = nullptr;
}

LogChangeRegistration::LogChangeRegistration(const LogDocument &document, LogChangeStage stage,
                                             LogChangeListener &listener)
    : m_document(&document)
    , m_stage(stage)
    , m_listener(listener)
{
    m_document->listeners(m_stage).push_back(this);
}

LogChangeRegistration::~LogChangeRegistration()
{
    if (m_document)
        std::erase(m_document->listeners(m_stage), this);
}

void LogDocument::tell(const LogChange &change) const
{
    if (change.removed.bytes == 0 && change.inserted.bytes == 0 && change.dropped.lines == 0)
        return; // nothing changed
    const auto tellStage = [&](LogChangeStage stage) {
        // By index: a listener outside the view may register another.
        const Listeners &hearing = listeners(stage);
        for (std::size_t i = 0; i < hearing.size(); ++i)
            hearing[i]->m_listener.documentChanged(change);
    };
    // As QTextDocument moves its cursors, then tells its layout, then emits
    // contentsChange: each stage may read what the ones before it followed.
    //
    // First the places kept in the text (cursors, a composition, the word a
    // double-click began on): whoever hears later and reads a place reads it
    // where its text now is.
    tellStage(LogChangeStage::Places);
    // Then the layouts forget the lines the change touched and move what is
    // known of the rows behind it: rows read from here on are the new text's.
    tellStage(LogChangeStage::Layouts);
    // The rows a view keeps (its top row, the end's top row) stay on their
    // lines; they are looked up in the layouts.
    tellStage(LogChangeStage::ViewRows);
    // Assistive technology hears an edit at once, and a screen reader may
    // ask straight back where the caret is or what a row shows: everything
    // it can ask about has followed the change by now.
    tellStage(LogChangeStage::Accessibility);
    // Last, the world outside the view (its signals, the announcer): whatever
    // it does, it finds every layer in step with the text.
    tellStage(LogChangeStage::Outside);
}

void LogDocument::tellAboutToReplace(LogPosition from, LogPosition to) const
{
    // Read before the edit, in the same order as the change itself.
    for (const Listeners &stage : m_listeners)
        for (LogChangeRegistration *registration : stage)
            registration->m_listener.aboutToReplace(from, to);
}

void LogDocument::setCapacity(std::size_t bytes)
{
    tell(m_store->setCapacity(bytes));
}

QString LogDocument::lineText(LineIndex line) const
{
    if (line < LineIndex(0) || line > lastLine())
        return QString();
    const LogLine bytes = lineBytes(line);
    return utf16FromUtf8(bytes);
}

bool LogDocument::endsWithLineBreak() const
{
    return m_store->lineLength(lastLine()) == 0;
}

LogPosition LogDocument::clamped(LogPosition p) const
{
    p.line = std::clamp(p.line, LineIndex(0), lastLine());
    // A place at or behind the line's end (the caret of every append) needs
    // only the length; inside the line, its bytes say where characters start.
    const auto length = std::int64_t(m_store->lineLength(p.line));
    if (p.byteColumn.bytes() >= length) {
        p.byteColumn = ByteColumn(length);
        return p;
    }
    const LogLine bytes = lineBytes(p.line);
    p.byteColumn = ByteColumn(std::int64_t(
        utf8CharStart(bytes, std::size_t(std::max<std::int64_t>(p.byteColumn.bytes(), 0)))));
    return p;
}

Utf16Offset LogDocument::utf16OffsetOf(LogPosition p) const
{
    p = clamped(p);
    const Utf16Offset lineStart = m_store->utf16OffsetOfLine(p.line);
    const LogLine bytes = lineBytes(p.line);
    return lineStart + ::utf16Length(bytes.substr(0, std::size_t(p.byteColumn.bytes())));
}

LogPosition LogDocument::positionAtUtf16Offset(Utf16Offset offset) const
{
    const Utf16Offset at(std::clamp<std::int64_t>(offset.units(), 0, utf16Length()));
    const LineIndex line = m_store->lineAtUtf16Offset(at);
    const std::int64_t rest = at - m_store->utf16OffsetOfLine(line);
    const LogLine bytes = lineBytes(line);
    return {line, ByteColumn(std::int64_t(utf8OffsetOfUnits(bytes, rest)))};
}

QString LogDocument::text(LogPosition from, LogPosition to, std::int64_t maxUnits) const
{
    from = clamped(from);
    to = clamped(to);
    if (to < from)
        std::swap(from, to);
    QString text;
    if (maxUnits <= 0 || from == to)
        return text;
    text.reserve(qsizetype(std::min(maxUnits, utf16OffsetOf(to) - utf16OffsetOf(from))));
    for (LineIndex line = from.line; line <= to.line; ++line) {
        const std::int64_t room = maxUnits - text.size();
        if (room <= 0)
            break;
        const LogLine bytes = lineBytes(line);
        const std::size_t begin = line == from.line ? std::size_t(from.byteColumn.bytes()) : 0;
        std::size_t end = line == to.line ? std::size_t(to.byteColumn.bytes()) : bytes.size();
        // Never more units than bytes: `room` bytes never overshoot.
        if (std::int64_t(end - begin) > room)
            end = utf8CharStart(bytes, begin + std::size_t(room));
        appendUtf16(text, bytes.substr(begin, end - begin));
        if (line < to.line && text.size() < maxUnits)
            text += QLatin1Char('\n');
    }
    return text;
}

QString LogDocument::toPlainText() const
{
    return text(LogPosition{}, end(), INT64_MAX);
}

LogChange LogDocument::append(std::string_view utf8)
{
    const LogChange change = m_store->append(utf8);
    tell(change);
    return change;
}

char *LogDocument::beginAppend(std::size_t maxBytes)
{
    return m_store->beginAppend(maxBytes);
}

LogChange LogDocument::commitAppend(std::size_t bytes)
{
    const LogChange change = m_store->commitAppend(bytes);
    tell(change);
    return change;
}

LogChange LogDocument::replace(LogPosition from, LogPosition to, std::string_view utf8)
{
    from = clamped(from);
    to = clamped(to);
    if (to < from)
        std::swap(from, to);
    tellAboutToReplace(from, to);
    // One edit: the capacity rule runs once, after the new text is in place.
    const LogChange change = m_store->replace(from, to, utf8);
    tell(change);
    return change;
}

void LogDocument::setText(std::string_view utf8)
{
    clear();
    append(utf8);
}

void LogDocument::clear()
{
    tell(m_store->clear());
}
