// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>

class QPlainTextEdit;

// The most lines the traffic log keeps: about 28 minutes of a 10 ms cycle
// with a device that answers (three lines per tick, 655 bytes each), some
// 330 MB. Appends never fail: once the log is full, the oldest lines give way.
inline constexpr int kLogCapacityLines = 500000;
// The most characters the traffic log keeps, so that long lines (a device
// flooding the client gives one of 3 011 characters per 1 000 bytes) are
// bounded as well: 40 000 such chunks leave mbwire at about 370 MB resident.
inline constexpr qsizetype kLogCapacityChars = 50000000;

// Prepares a text pane to serve as the traffic log: wrapped lines, a vertical
// scroll bar, Tab leaves it, no undo history, and a capacity of
// kLogCapacityLines lines (the pane's maximum block count).
void SetupTrafficLog(QPlainTextEdit &log);

// Adds text as a new last line of the log, whatever the operator did to the
// log meanwhile: the caret goes behind it, any selection is dropped and the
// newest line is scrolled into view. On a pane with a maximum block count
// (every pane that SetupTrafficLog prepared), a full log first drops its
// oldest lines, one hundredth of the capacity at a time, so that it keeps at
// most that many lines and at most kLogCapacityChars characters.
void AppendLogLine(QPlainTextEdit &log, const QString &text);

// Each byte as two upper-case hex digits followed by one blank: 3 * count
// characters, no prefix, no line break.
QString FormatHexDump(const std::uint8_t *bytes, std::size_t count);
