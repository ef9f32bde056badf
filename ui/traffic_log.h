// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

class LogView;

// Adds text as a new last line of the log, whatever the operator did to the
// log meanwhile: if the text ends with a line break (or is empty) the text
// and a line break go at the end, otherwise a line break and the text. The
// caret then stands at the end, any selection is gone and the newest line
// comes into view. Nothing is ever dropped for room: only memory bounds the
// log (LogStore::defaultCapacity()).
void appendLogLine(LogView &log, const QString &text);

// The same for a received chunk: `prefix` (ASCII) and the hex dump of the
// bytes (frame/hex_dump.h), written straight into the log's store without
// passing through UTF-16.
void appendHexDumpLine(LogView &log, std::string_view prefix, const std::uint8_t *bytes,
                       std::size_t count);
