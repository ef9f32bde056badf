// SPDX-License-Identifier: MIT
#pragma once

// The log's text kept as plainly as possible, one string per line, for the
// log store's test and fuzz target to check every result against, and the
// comparison of a store with it. The model counts UTF-16 units by decoding
// each line as the view does (appendUtf16), never by the store's own count,
// and utf8Difference checks that decoding against Qt's. What the store must
// turn away (text that is not well-formed UTF-8, an edit inside a character)
// is decided here by Qt's decoder and the bytes themselves.

#include "log/store/log_store.h"
#include "log/store/utf8.h"
#include "log/view/utf16_text.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A line as a device whose answer changes with every tick has it logged,
// line break included: lines that differ from one another and compress
// about tenfold.
inline std::string changingAnswerLine(int i)
{
    const std::uint32_t scrambled = std::uint32_t(i) * 2654435761u;
    return "-Receive-  00 00 00 00 00 05 FE 03 02 " +
           QByteArray::number(scrambled, 16).toUpper().toStdString() + "\n";
}

// Whether bytes are well-formed UTF-8 by Qt's decoder: every byte part of a
// well-formed sequence, none cut short.
inline bool wellFormedUtf8(std::string_view bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString decoded =
        decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

class LogModel {
public:
    std::vector<std::string> lines{std::string()};
    std::int64_t dropped = 0;

    // UTF-16 units of a line as the view decodes it.
    static std::int64_t units(std::string_view bytes)
    {
        static thread_local QString text;
        text.resize(0);
        appendUtf16(text, bytes);
        return text.size();
    }

    std::string text() const
    {
        std::string all;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                all += '\n';
            all += lines[i];
        }
        return all;
    }

    std::int64_t utf16Length() const
    {
        std::int64_t count = std::int64_t(lines.size()) - 1;
        for (const std::string &line : lines)
            count += units(line);
        return count;
    }

    LogPosition clamp(LogPosition at) const
    {
        const std::int64_t line = at.line.index();
        if (line < 0)
            return LogPosition{};
        if (line >= std::int64_t(lines.size()))
            return {LineIndex(std::int64_t(lines.size()) - 1),
                    ByteColumn(std::int64_t(lines.back().size()))};
        at.byteColumn = ByteColumn(std::clamp<std::int64_t>(
            at.byteColumn.bytes(), 0, std::int64_t(lines[std::size_t(line)].size())));
        return at;
    }

    // Whether the store must take an edit: well-formed text, and both ends
    // (clamped to the text) at character starts.
    bool accepts(LogPosition from, LogPosition to, std::string_view bytes) const
    {
        const auto inside = [this](LogPosition at) {
            at = clamp(at);
            const std::string &line = lines[std::size_t(at.line.index())];
            const auto column = std::size_t(at.byteColumn.bytes());
            return column < line.size() &&
                   (static_cast<unsigned char>(line[column]) & 0xC0) == 0x80;
        };
        return wellFormedUtf8(bytes) && !inside(from) && !inside(to);
    }

    void append(std::string_view bytes)
    {
        insert(LogPosition{LineIndex(std::int64_t(lines.size())), ByteColumn(0)}, bytes);
    }

    LogPosition insert(LogPosition at, std::string_view bytes)
    {
        at = clamp(at);
        const std::int64_t index = at.line.index();
        const auto column = std::size_t(at.byteColumn.bytes());
        const std::string line = lines[std::size_t(index)];
        const std::string joined =
            line.substr(0, column) + std::string(bytes) + line.substr(column);
        const std::vector<std::string> parts = split(joined);
        lines.erase(lines.begin() + index);
        lines.insert(lines.begin() + index, parts.begin(), parts.end());
        const std::int64_t lastLine = index + std::int64_t(parts.size()) - 1;
        const std::int64_t tail = std::int64_t(line.size() - column);
        return LogPosition{LineIndex(lastLine),
                           ByteColumn(std::int64_t(lines[std::size_t(lastLine)].size()) - tail)};
    }

    void remove(LogPosition from, LogPosition to)
    {
        from = clamp(from);
        to = clamp(to);
        if (to < from)
            std::swap(from, to);
        const std::int64_t first = from.line.index();
        const std::int64_t last = to.line.index();
        const std::string joined =
            lines[std::size_t(first)].substr(0, std::size_t(from.byteColumn.bytes())) +
            lines[std::size_t(last)].substr(std::size_t(to.byteColumn.bytes()));
        lines.erase(lines.begin() + first + 1, lines.begin() + last + 1);
        lines[std::size_t(first)] = joined;
    }

    // Removes the text between two positions (in either order) and puts
    // `bytes` in its place; returns the position behind them.
    LogPosition replace(LogPosition from, LogPosition to, std::string_view bytes)
    {
        from = clamp(from);
        to = clamp(to);
        if (to < from)
            std::swap(from, to);
        remove(from, to);
        return insert(from, bytes);
    }

    void clear() { lines.assign(1, std::string()); }

    // The capacity rule took the first `count` lines; returns their bytes and
    // units, line breaks included.
    LogExtent dropFront(std::int64_t count)
    {
        LogExtent gone{count, 0, 0, 0};
        for (std::int64_t i = 0; i < count && i < std::int64_t(lines.size()); ++i) {
            gone.bytes += std::int64_t(lines[std::size_t(i)].size()) + 1;
            gone.utf16Units += units(lines[std::size_t(i)]) + 1;
        }
        lines.erase(lines.begin(), lines.begin() + count);
        dropped += count;
        return gone;
    }

    // The byte offset of a position in text() (-1 when it is not in it).
    std::int64_t byteOffsetOf(LogPosition at) const
    {
        const std::int64_t line = at.line.index();
        const std::int64_t column = at.byteColumn.bytes();
        if (line < 0 || line >= std::int64_t(lines.size()) || column < 0 ||
            column > std::int64_t(lines[std::size_t(line)].size()))
            return -1;
        std::int64_t offset = 0;
        for (std::int64_t i = 0; i < line; ++i)
            offset += std::int64_t(lines[std::size_t(i)].size()) + 1;
        return offset + column;
    }

private:
    static std::vector<std::string> split(const std::string &text)
    {
        std::vector<std::string> parts(1);
        for (const char c : text) {
            if (c == '\n')
                parts.emplace_back();
            else
                parts.back() += c;
        }
        return parts;
    }
};

// Qt's own decoding of UTF-8, as QString::fromUtf8 does it, but keeping a
// byte order mark at the start (fromUtf8 drops it there and only there): the
// log keeps U+FEFF as the character it is wherever a piece of a line starts.
inline QString qtDecoded(std::string_view bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// Checks that every way of splitting `bytes` into characters agrees: the
// view's decoder gives the text Qt's decoder gives (qtDecoded); the store's count
// (utf16Length, of the whole and of the part before each character) is its
// units; utf8CharStart and utf8OffsetOfUnits find the characters where the
// decoder's unit-to-byte map puts them. Returns the first difference, or an
// empty string.
inline std::string utf8Difference(std::string_view bytes)
{
    const auto number = [](std::int64_t n) { return std::to_string(n); };
    QString decoded;
    std::vector<std::int32_t> unitToByte;
    appendUtf16(decoded, bytes, &unitToByte);
    const QString qt = qtDecoded(bytes);
    if (decoded != qt)
        return "appendUtf16 gives " + decoded.toStdString() + " (" + number(decoded.size()) +
               " units), Qt " + qt.toStdString() + " (" + number(qt.size()) + " units)";
    const std::int64_t units = decoded.size();
    if (std::int64_t(unitToByte.size()) != units)
        return "the unit-to-byte map has " + number(std::int64_t(unitToByte.size())) +
               " entries for " + number(units) + " units";
    if (utf16Length(bytes) != units)
        return "utf16Length " + number(utf16Length(bytes)) + ", decoded " + number(units);

    // Where each character starts and which unit is its first, by the map;
    // the character that holds a byte is the last one that starts at or
    // before it.
    std::vector<std::size_t> starts;
    std::vector<std::int64_t> firstUnits;
    for (std::size_t unit = 0; unit < unitToByte.size(); ++unit) {
        if (starts.empty() || std::size_t(unitToByte[unit]) != starts.back()) {
            starts.push_back(std::size_t(unitToByte[unit]));
            firstUnits.push_back(std::int64_t(unit));
        }
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), i);
        const std::size_t expected = after == starts.begin() ? 0 : *(after - 1);
        if (utf8CharStart(bytes, i) != expected)
            return "utf8CharStart(" + number(std::int64_t(i)) + ") " +
                   number(std::int64_t(utf8CharStart(bytes, i))) + ", decoded " +
                   number(std::int64_t(expected));
    }
    // Each of these scans from the start: every character of a short text,
    // a sample of a long one.
    const std::size_t stride = std::max<std::size_t>(1, starts.size() / 64);
    for (std::size_t k = 0; k < starts.size(); k += stride) {
        const std::int64_t before = utf16Length(bytes.substr(0, starts[k]));
        if (before != firstUnits[k])
            return "utf16Length of the " + number(std::int64_t(starts[k])) +
                   " bytes before a character " + number(before) + ", decoded " +
                   number(firstUnits[k]);
    }
    for (std::int64_t u = 0; u <= units + 1; u += u + 2 >= units ? 1 : std::int64_t(stride)) {
        const std::size_t expected =
            u < units ? std::size_t(unitToByte[std::size_t(u)]) : bytes.size();
        if (utf8OffsetOfUnits(bytes, u) != expected)
            return "utf8OffsetOfUnits(" + number(u) + ") " +
                   number(std::int64_t(utf8OffsetOfUnits(bytes, u))) + ", decoded " +
                   number(std::int64_t(expected));
    }
    return {};
}

// Checks the record of one change (LogChange) against the model before and
// after it: `before` as it was, `after` with the change made and before the
// capacity rule dropped anything. The record must describe the change
// exactly (the text in front of `at` and behind the removed text the same,
// each count that of the bytes it names, decoded as the view decodes them,
// and none of those characters joined with or parted from its neighbours),
// and when the change was an edit of [from, to) by `bytes`, be that edit.
// Returns the first difference, or an empty string.
struct RequestedEdit {
    LogPosition from;
    LogPosition to;
    std::string_view bytes;
};
inline std::string changeDifference(const LogModel &before, const LogModel &after,
                                    const LogChange &change,
                                    const RequestedEdit *requested = nullptr)
{
    const auto number = [](std::int64_t n) { return std::to_string(n); };
    const auto shown = [&](LogPosition p) {
        return number(p.line.index()) + ":" + number(p.byteColumn.bytes());
    };
    const std::string old = before.text();
    const std::string now = after.text();
    const auto units = [](std::string_view bytes) { return LogModel::units(bytes); };
    const auto breaks = [](std::string_view bytes) {
        return std::int64_t(std::count(bytes.begin(), bytes.end(), '\n'));
    };

    const std::int64_t at = before.byteOffsetOf(change.at);
    if (at < 0)
        return "the change is at " + shown(change.at) + ", outside the text";
    const std::int64_t removedEnd = at + change.removed.bytes;
    if (removedEnd > std::int64_t(old.size()) ||
        before.byteOffsetOf(change.removedEnd()) != removedEnd)
        return "the removed text ends at " + shown(change.removedEnd()) + ", not " +
               number(change.removed.bytes) + " bytes behind " + shown(change.at);
    const std::int64_t insertedEnd = at + change.inserted.bytes;
    if (insertedEnd > std::int64_t(now.size()) ||
        after.byteOffsetOf(change.insertedEnd()) != insertedEnd)
        return "the inserted text ends at " + shown(change.insertedEnd()) + ", not " +
               number(change.inserted.bytes) + " bytes behind " + shown(change.at);
    const std::string_view removed =
        std::string_view(old).substr(std::size_t(at), std::size_t(removedEnd - at));
    const std::string_view inserted =
        std::string_view(now).substr(std::size_t(at), std::size_t(insertedEnd - at));
    if (old.compare(0, std::size_t(at), now, 0, std::size_t(at)) != 0 ||
        old.compare(std::size_t(removedEnd), std::string::npos, now, std::size_t(insertedEnd),
                    std::string::npos) != 0)
        return "the text outside the change changed";
    if (change.removed.lines != breaks(removed) || change.inserted.lines != breaks(inserted))
        return "line breaks removed " + number(change.removed.lines) + ", inserted " +
               number(change.inserted.lines) + "; expected " + number(breaks(removed)) + ", " +
               number(breaks(inserted));
    const std::int64_t front = units(std::string_view(old).substr(0, std::size_t(at)));
    if (change.utf16Offset != Utf16Offset(front))
        return "utf16Offset " + number(change.utf16Offset.units()) + ", expected " + number(front);
    if (change.removed.utf16Units != units(removed) ||
        change.inserted.utf16Units != units(inserted))
        return "units removed " + number(change.removed.utf16Units) + ", inserted " +
               number(change.inserted.utf16Units) + "; expected " + number(units(removed)) + ", " +
               number(units(inserted));
    // Exact: the parts count as the whole does, so no character outside the
    // change joined with or parted from one inside it.
    const auto splits = [&](const std::string &text, std::int64_t from, std::int64_t to) {
        const std::string_view all(text);
        return units(all.substr(0, std::size_t(from))) +
                   units(all.substr(std::size_t(from), std::size_t(to - from))) +
                   units(all.substr(std::size_t(to))) ==
               units(all);
    };
    if (!splits(old, at, removedEnd) || !splits(now, at, insertedEnd))
        return "characters join or part across the edges of the change";

    if (requested) {
        const std::int64_t p1 = before.byteOffsetOf(before.clamp(requested->from));
        const std::int64_t p2 = before.byteOffsetOf(before.clamp(requested->to));
        const std::int64_t from = std::min(p1, p2);
        const std::int64_t to = std::max(p1, p2);
        const std::int64_t size = std::int64_t(requested->bytes.size());
        if (at != from || removedEnd != to || change.inserted.bytes != size)
            return "the change is not the edit of bytes " + number(from) + " to " + number(to) +
                   " by " + number(size) + " bytes";
    }
    return {};
}

// Brings the model up to the lines the store has dropped, then compares
// everything the store can say about its text, and checks each line it
// compares with utf8Difference. Returns the first difference, or an empty
// string. The model must hold fewer lines than the store dropped only when
// the store keeps nothing of them, as the capacity rule guarantees.
inline std::string logDifference(const LogStore &store, LogModel &model)
{
    if (store.droppedLines() < model.dropped)
        return "droppedLines went down";
    const std::int64_t newlyDropped = store.droppedLines() - model.dropped;
    if (newlyDropped >= std::int64_t(model.lines.size()))
        return "the capacity rule dropped the last line";
    model.dropFront(newlyDropped);

    const auto number = [](std::int64_t n) { return std::to_string(n); };
    if (store.lineCount() != std::int64_t(model.lines.size()))
        return "lineCount " + number(store.lineCount()) + ", expected " +
               number(std::int64_t(model.lines.size()));
    const std::int64_t bytes = std::int64_t(model.text().size());
    if (store.byteCount() != bytes)
        return "byteCount " + number(store.byteCount()) + ", expected " + number(bytes);
    const std::int64_t characters = model.utf16Length();
    if (store.utf16Length() != characters)
        return "characterCount " + number(store.utf16Length()) + ", expected " + number(characters);

    // Offsets are checked on every line of a short text, on a sample of a
    // long one (each check may scan a chunk).
    const std::int64_t stride = std::max<std::int64_t>(1, std::int64_t(model.lines.size()) / 1000);
    std::int64_t offset = 0;
    for (std::int64_t i = 0; i < std::int64_t(model.lines.size()); ++i) {
        const std::string &expected = model.lines[std::size_t(i)];
        if (store.line(LineIndex(i)) != expected)
            return "line " + number(i) + " is \"" + std::string(store.line(LineIndex(i))) +
                   "\", expected \"" + expected + "\"";
        if (store.lineLength(LineIndex(i)) != expected.size())
            return "lineLength(" + number(i) + ") " +
                   number(std::int64_t(store.lineLength(LineIndex(i)))) + ", expected " +
                   number(std::int64_t(expected.size()));
        const std::int64_t end = offset + LogModel::units(expected);
        if (i % stride != 0) {
            offset = end + 1;
            continue;
        }
        if (const std::string difference = utf8Difference(expected); !difference.empty())
            return "line " + number(i) + ": " + difference;
        if (store.utf16OffsetOfLine(LineIndex(i)) != Utf16Offset(offset))
            return "utf16OffsetOfLine(" + number(i) + ") " +
                   number(store.utf16OffsetOfLine(LineIndex(i)).units()) + ", expected " +
                   number(offset);
        // Both ends of the line, its break included, belong to it.
        for (const std::int64_t at : {offset, end}) {
            if (store.lineAtUtf16Offset(Utf16Offset(at)) != LineIndex(i))
                return "lineAtUtf16Offset(" + number(at) + ") " +
                       number(store.lineAtUtf16Offset(Utf16Offset(at)).index()) + ", expected " +
                       number(i);
        }
        offset = end + 1;
    }
    const LineIndex last(std::int64_t(model.lines.size()) - 1);
    if (store.lineAtUtf16Offset(Utf16Offset(-1)) != LineIndex(0) ||
        store.lineAtUtf16Offset(Utf16Offset(characters + 1)) != last)
        return "lineAtCharacter does not clamp to the text";
    if (!store.line(LineIndex(-1)).empty() || !store.line(last + 1).empty() ||
        store.lineLength(LineIndex(-1)) != 0 || store.lineLength(last + 1) != 0)
        return "a line outside the text is not empty";
    return {};
}
