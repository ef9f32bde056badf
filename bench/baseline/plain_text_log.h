// SPDX-License-Identifier: MIT
#pragma once

// The baseline of the benchmarks: the traffic log as mbwire had it before
// its own log view, a QPlainTextEdit set up and appended to exactly as the
// program did (commit 924c155), with its capacity and trimming. Kept only so
// that the benchmarks can run the same work on it, side by side with
// today's log (the "before" column of every comparison).

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>

class QTextDocument;
class MainWindow;

namespace baseline {

// 500 000 lines, and at most 50 million characters.
inline constexpr int kLogCapacityLines = 500000;
inline constexpr qsizetype kLogCapacityChars = 50000000;

// Wrapped lines, a vertical scroll bar, Tab leaves it, no undo history, and a
// capacity of kLogCapacityLines lines (the pane's maximum block count).
void setupTrafficLog(QPlainTextEdit &log);

// A new last line; a full log first drops its oldest lines, one hundredth of
// the capacity at a time.
void appendLogLine(QPlainTextEdit &log, const QString &text);

// The hex dump of bytes (frame/hex_dump.h) as a QString, as the program made
// it before it wrote received bytes straight into the store.
QString hexDumpText(const std::uint8_t *bytes, std::size_t count);

// A received chunk's line as the program appended it then: `prefix`, then
// the hex dump of the bytes, through appendLogLine.
void appendHexDumpLine(QPlainTextEdit &log, const QString &prefix, const std::uint8_t *bytes,
                       std::size_t count);

// The number of lines held (the blocks, less the empty one after the final
// line break).
int heldLines(const QPlainTextEdit &log);

// A window of the real window's size with the old log at the place, size and
// font of today's trafficLog, holding the same help text at the start.
class PlainTextLogWindow : public QWidget {
public:
    explicit PlainTextLogWindow(const MainWindow &form);
    QPlainTextEdit *log = nullptr;
};

} // namespace baseline
