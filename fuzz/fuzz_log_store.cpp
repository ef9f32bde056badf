// SPDX-License-Identifier: MIT
// Fuzzes the traffic log's store (log/store/): the input is read as a
// sequence of appends (plain and through beginAppend/commitAppend), inserts
// and removes at any position (beyond the text too, and inside characters),
// clears and capacity changes, on chunks of a few bytes so that every step
// crosses chunk boundaries. The text holds any bytes at all, UTF-8 or not.
// After each step the store must agree with a plain list of lines on every
// line, count, character offset and line at an offset, counted by decoding
// each line as the view does; the decoding must be Qt's, and the store's
// character starts and offsets the decoder's. The capacity rule may only
// have taken whole lines from the start.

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
    LogStore store{LogStore::defaultCapacity(), chunkBytes};
    LogModel model;
    std::string steps;

    while (!input.atEnd()) {
        const std::uint8_t op = input.byte();
        switch (op % 8) {
        case 0:
        case 1: {
            const std::string text = input.text(op % 2 ? 200 : 12);
            store.append(text);
            model.append(text);
            steps += "append " + std::to_string(text.size()) + "; ";
            break;
        }
        case 2: {
            const std::string text = input.text(40);
            const std::size_t room = text.size() + input.byte() % 8;
            char *to = store.beginAppend(room);
            std::memcpy(to, text.data(), text.size());
            store.commitAppend(text.size());
            model.append(text);
            steps += "fast append " + std::to_string(text.size()) + "; ";
            break;
        }
        case 3:
        case 4: {
            const LogPosition at = input.position(store.lineCount());
            // Now and then a paste that is longer than several chunks.
            std::string text = input.text(30);
            if (op & 0x80)
                text = std::string(std::size_t(op % 5) * 37, 'p') + text + text + text;
            const LogPosition got = store.insert(at, text);
            LogPosition expected = model.insert(at, text);
            expected.line -= store.droppedLines() - model.dropped;
            if (expected.line < 0)
                expected = LogPosition{0, 0};
            steps += "insert " + std::to_string(text.size()) + " at " + std::to_string(at.line) +
                     ":" + std::to_string(at.byteColumn) + "; ";
            fuzzCheck(got == expected, "insert returns the position behind the text",
                      hexOf(data, size),
                      QStringLiteral("%1 got %2:%3, expected %4:%5")
                          .arg(QString::fromStdString(steps))
                          .arg(got.line)
                          .arg(got.byteColumn)
                          .arg(expected.line)
                          .arg(expected.byteColumn));
            break;
        }
        case 5:
        case 6: {
            const LogPosition from = input.position(store.lineCount());
            const LogPosition to = input.position(store.lineCount());
            store.remove(from, to);
            model.remove(from, to);
            steps += "remove " + std::to_string(from.line) + ":" + std::to_string(from.byteColumn) +
                     " to " + std::to_string(to.line) + ":" + std::to_string(to.byteColumn) + "; ";
            break;
        }
        default:
            if (op & 0x80) {
                store.clear();
                model.clear();
                steps += "clear; ";
            } else {
                // A capacity from a few chunks' worth to unbounded.
                const std::size_t bytes =
                    op & 0x40 ? LogStore::defaultCapacity() : std::size_t(input.byte()) * 8;
                store.setCapacity(bytes);
                steps += "capacity " + std::to_string(bytes) + "; ";
            }
            break;
        }
        const std::string difference = logDifference(store, model);
        fuzzCheck(difference.empty(), "the store holds what the model holds", hexOf(data, size),
                  QString::fromStdString(steps + "\n  " + difference));
    }
    return 0;
}
