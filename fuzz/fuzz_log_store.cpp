// SPDX-License-Identifier: MIT
// Fuzzes the traffic log's store (log/store/): the input is read as a
// sequence of appends (plain and through beginAppend/commitAppend), edits
// that replace the text between two positions (beyond the text too, and
// inside characters, in either order) by other text, insertions and
// removals among them, clears and capacity changes, on chunks of a few bytes
// so that every step crosses chunk boundaries, and often with a capacity of
// a few dozen chunks so that the capacity rule drops lines during edits and
// appends. The text holds any bytes at all, UTF-8 or not: the store must take
// exactly what is well-formed UTF-8 with edits at character starts, and turn
// the rest away without a change. After each step the store must agree with
// a plain list of lines on every line, count, character offset and line at
// an offset, counted by decoding each line as the view does; the decoding
// must be Qt's, and the store's character starts and offsets the decoder's.
// Each change's record must say exactly what changed, and the capacity rule
// may only have taken the whole lines it says, from the start.

#include "fuzz_check.h"
#include "log/store/log_store.h"
#include "support/log_model.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// A position as the steps of a failing input show it: line:column.
std::string shown(LogPosition p)
{
    return std::to_string(p.line.index()) + ":" + std::to_string(p.byteColumn.bytes());
}

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // Text of up to `most` pieces, mostly letters and line breaks, with
    // multi-byte characters, NUL and now and then any byte (the next byte of
    // the input): as it is in one text of eight, which the store must then
    // mostly turn away, and otherwise as the character of that number.
    std::string text(std::size_t most)
    {
        std::string text;
        const std::size_t count = byte() % (most + 1);
        const bool anyBytes = count % 8 == 7;
        for (std::size_t i = 0; i < count && !atEnd(); ++i) {
            const std::uint8_t b = byte();
            switch (b >> 5) {
            case 0:
            case 1:
            case 2:
                text += char('a' + b % 26);
                break;
            case 3:
                text += '\n';
                break;
            case 4:
                text += b & 1 ? "é" : "\r\n";
                break;
            case 5:
                text += b & 1 ? "€" : std::string(1, '\0');
                break;
            case 6:
                text += "😀";
                break;
            default: {
                const std::uint8_t any = byte();
                if (anyBytes || any < 0x80) {
                    text += char(any);
                } else {
                    text += char(0xC0 | (any >> 6));
                    text += char(0x80 | (any & 0x3F));
                }
                break;
            }
            }
        }
        return text;
    }

    // A position near the text, sometimes outside it.
    LogPosition position(std::int64_t lines)
    {
        const std::uint8_t line = byte();
        const std::uint8_t column = byte();
        return LogPosition{LineIndex(std::int64_t(line % (lines + 2)) - (line == 255 ? 3 : 0)),
                           ByteColumn(std::int64_t(column) - (column >= 250 ? 260 : 0))};
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

QString hexOf(const std::uint8_t *data, std::size_t size)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).toHex(' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    const std::size_t chunkBytes = 1 + input.byte() % 48;
    // A capacity of a few dozen chunks, or none to speak of.
    const std::uint8_t capacityByte = input.byte();
    const std::size_t capacity =
        capacityByte & 0x80 ? LogStore::defaultCapacity() : 512 + std::size_t(capacityByte) * 32;
    LogStore store{capacity, chunkBytes};
    LogModel model;
    std::string steps;

    // Checks one change's record against the model before and after it, and
    // takes the lines it dropped out of the model.
    const auto changed = [&](const LogModel &before, const LogChange &change,
                             const RequestedEdit *requested) {
        const std::string difference = changeDifference(before, model, change, requested);
        fuzzCheck(difference.empty(), "the change record says what changed", hexOf(data, size),
                  QString::fromStdString(steps + "\n  " + difference));
        fuzzCheck(change.dropped.lines < std::int64_t(model.lines.size()),
                  "the capacity rule keeps the last line", hexOf(data, size),
                  QString::fromStdString(steps));
        const LogExtent gone = model.dropFront(change.dropped.lines);
        fuzzCheck(change.dropped == gone && store.droppedLines() == model.dropped,
                  "the record says which lines the capacity rule dropped", hexOf(data, size),
                  QStringLiteral("%1\n  dropped %2 lines, %3 bytes, %4 units; the model's %5, %6 "
                                 "(droppedLines %7, the records' %8)")
                      .arg(QString::fromStdString(steps))
                      .arg(change.dropped.lines)
                      .arg(change.dropped.bytes)
                      .arg(change.dropped.utf16Units)
                      .arg(gone.bytes)
                      .arg(gone.utf16Units)
                      .arg(store.droppedLines())
                      .arg(model.dropped));
    };

    // Runs one change on the store, which must turn it away exactly when
    // the model says so; returns whether it took it.
    const auto taken = [&](bool accepted, auto &&change) {
        try {
            change();
        } catch (const std::invalid_argument &) {
            fuzzCheck(!accepted, "the store takes well-formed text at character starts",
                      hexOf(data, size), QString::fromStdString(steps));
            steps += "turned away; ";
            return false;
        }
        fuzzCheck(accepted,
                  "the store turns away text that is not well formed, and edits inside "
                  "characters",
                  hexOf(data, size), QString::fromStdString(steps));
        return true;
    };

    while (!input.atEnd()) {
        const std::uint8_t op = input.byte();
        const LogModel before = model;
        switch (op % 8) {
        case 0:
        case 1: {
            const std::string text = input.text(op % 2 ? 200 : 12);
            steps += "append " + std::to_string(text.size()) + "; ";
            LogChange change;
            if (taken(wellFormedUtf8(text), [&] { change = store.append(text); })) {
                model.append(text);
                changed(before, change, nullptr);
            }
            break;
        }
        case 2: {
            const std::string text = input.text(40);
            const std::size_t room = text.size() + input.byte() % 8;
            char *to = store.beginAppend(room);
            std::memcpy(to, text.data(), text.size());
            steps += "fast append " + std::to_string(text.size()) + "; ";
            LogChange change;
            if (taken(wellFormedUtf8(text), [&] { change = store.commitAppend(text.size()); })) {
                model.append(text);
                changed(before, change, nullptr);
            }
            break;
        }
        case 3:
        case 4: {
            // An insertion, or an edit that replaces a stretch; now and
            // then a paste that is longer than several chunks.
            const LogPosition from = input.position(store.lineCount());
            const LogPosition to = op & 0x40 ? from : input.position(store.lineCount());
            std::string text = input.text(30);
            if (op & 0x80)
                text = std::string(std::size_t(op % 5) * 37, 'p') + text + text + text;
            steps += "replace " + shown(from) + " to " + shown(to) + " by " +
                     std::to_string(text.size()) + "; ";
            LogChange change;
            if (!taken(model.accepts(from, to, text),
                       [&] { change = store.replace(from, to, text); }))
                break;
            const LogPosition expectedEnd = model.replace(from, to, text);
            const RequestedEdit requested{from, to, text};
            changed(before, change, &requested);
            // Where the caret goes after typing: behind the new text.
            fuzzCheck(change.insertedEnd() == expectedEnd,
                      "the record's inserted text ends behind the new text", hexOf(data, size),
                      QString::fromStdString(steps));
            break;
        }
        case 5:
        case 6: {
            const LogPosition from = input.position(store.lineCount());
            const LogPosition to = input.position(store.lineCount());
            steps += "remove " + shown(from) + " to " + shown(to) + "; ";
            LogChange change;
            if (!taken(model.accepts(from, to, {}), [&] { change = store.replace(from, to, {}); }))
                break;
            model.replace(from, to, {});
            const RequestedEdit requested{from, to, {}};
            changed(before, change, &requested);
            break;
        }
        default:
            if (op & 0x80) {
                model.clear();
                steps += "clear; ";
                changed(before, store.clear(), nullptr);
            } else {
                // A capacity from a few chunks' worth to unbounded.
                const std::size_t bytes =
                    op & 0x40 ? LogStore::defaultCapacity() : std::size_t(input.byte()) * 8;
                steps += "capacity " + std::to_string(bytes) + "; ";
                changed(before, store.setCapacity(bytes), nullptr);
            }
            break;
        }
        const std::string difference = logDifference(store, model);
        fuzzCheck(difference.empty(), "the store holds what the model holds", hexOf(data, size),
                  QString::fromStdString(steps + "\n  " + difference));
    }
    return 0;
}
