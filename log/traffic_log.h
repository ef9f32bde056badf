#pragma once

#include <QString>

#include <cstdint>

class QPlainTextEdit;

// Prepares a text pane to serve as the traffic log: wrapped lines, a vertical
// scroll bar, Tab leaves it, and nothing kept that would grow with the log
// besides the log itself.
void SetupTrafficLog(QPlainTextEdit &log);

// Adds text as a new last line of the log, whatever the operator did to the
// log meanwhile: the caret goes behind it, any selection is dropped and the
// newest line is scrolled into view.
void AppendLogLine(QPlainTextEdit &log, const QString &text);

// Each byte as two upper-case hex digits followed by one blank: 3 * count
// characters, no prefix, no line break.
QString FormatHexDump(const std::uint8_t *bytes, std::size_t count);
