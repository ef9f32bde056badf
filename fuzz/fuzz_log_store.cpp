// SPDX-License-Identifier: MIT
// Fuzzes the traffic log's store (log/store/): the input is read as a
// sequence of appends (plain and through beginAppend/commitAppend), edits
// that replace the text between two positions (beyond the text too, and
// inside characters, in either order) by other text, insertions and
// removals among them, clears and capacity changes, on chunks of a few bytes
// so that every step crosses chunk boundaries, and often with a capacity of
// a few dozen chunks so that the capacity rule drops lines during edits and
// appends. The text holds any bytes at all, UTF-8 or not. After each step
// the store must agree with a plain list of lines on every line, count,
// character offset and line at an offset, counted by decoding each line as
// the view does; the decoding must be Qt's, and the store's character starts
// and offsets the decoder's. Each change's record must say exactly what
// changed, widened only where characters join or part at its edges, and the
// capacity rule may only have taken the whole lines it says, from the start.

#include "fuzz_check.h"
#include "log/store/log_store.h"
#include "support/log_model.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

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
    // multi-byte characters, NUL and now and then any byte at all (the next
    // byte of the input as it is).
    std::string text(std::size_t most)
    {
        std::string text;
        const std::size_t count = byte() % (most + 1);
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
            default:
                text += char(byte());
                break;
            }
        }
        return text;
    }

    // A position near the text, sometimes outside it.
    LogPosition position(std::int64_t lines)
    {
        const std::uint8_t line = byte();
        const std::uint8_t column = byte();
        return LogPosition{std::int64_t(line % (lines + 2)) - (line == 255 ? 3 : 0),
                           std::int64_t(column) - (column >= 250 ? 260 : 0)};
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

    while (!input.atEnd()) {
        const std::uint8_t op = input.byte();
        const LogModel before = model;
        switch (op % 8) {
        case 0:
        case 1: {
            const std::string text = input.text(op % 2 ? 200 : 12);
            model.append(text);
            steps += "append " + std::to_string(text.size()) + "; ";
            changed(before, store.append(text), nullptr);
            break;
        }
        case 2: {
            const std::string text = input.text(40);
            const std::size_t room = text.size() + input.byte() % 8;
            char *to = store.beginAppend(room);
            std::memcpy(to, text.data(), text.size());
            model.append(text);
            steps += "fast append " + std::to_string(text.size()) + "; ";
            changed(before, store.commitAppend(text.size()), nullptr);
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
            const LogPosition expectedEnd = model.replace(from, to, text);
            steps += "replace " + std::to_string(from.line) + ":" +
                     std::to_string(from.byteColumn) + " to " + std::to_string(to.line) + ":" +
                     std::to_string(to.byteColumn) + " by " + std::to_string(text.size()) + "; ";
            const RequestedEdit requested{from, to, text};
            const LogChange change = store.replace(from, to, text);
            changed(before, change, &requested);
            // Where the caret goes after typing: behind the new text.
            const bool widened = change.at != before.clamp(std::min(from, to)) ||
                                 change.removedEnd() != before.clamp(std::max(from, to));
            fuzzCheck(widened || change.insertedEnd() == expectedEnd,
                      "the record's inserted text ends behind the new text", hexOf(data, size),
                      QString::fromStdString(steps));
            break;
        }
        case 5:
        case 6: {
            const LogPosition from = input.position(store.lineCount());
            const LogPosition to = input.position(store.lineCount());
            model.replace(from, to, {});
            steps += "remove " + std::to_string(from.line) + ":" + std::to_string(from.byteColumn) +
                     " to " + std::to_string(to.line) + ":" + std::to_string(to.byteColumn) + "; ";
            const RequestedEdit requested{from, to, {}};
            changed(before, store.replace(from, to, {}), &requested);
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
