// SPDX-License-Identifier: MIT
#pragma once

// The log keeps UTF-8; Qt and the accessibility layer count UTF-16 units.
// Decoding splits the bytes into characters by the store's rule
// (log/store/utf8.h), which is QString::fromUtf8's: each byte that is not part
// of a well-formed sequence becomes one U+FFFD. So the units of decoded text
// always match the store's count, and the text is what Qt would make of it.

#include "log/store/utf8.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Appends the UTF-16 of `bytes` to `out`. With `unitToByte`, also appends for
// each unit written the byte offset (within `bytes`) of the character it
// belongs to.
void appendUtf16(QString &out, std::string_view bytes,
                 std::vector<std::int32_t> *unitToByte = nullptr);
QString utf16FromUtf8(std::string_view bytes);

// Upper bound of the UTF-8 bytes that `text` can need.
inline std::size_t maxUtf8Bytes(qsizetype units)
{
    return std::size_t(units) * 3;
}
// Writes the UTF-8 of `text` at `out` (room for maxUtf8Bytes) and returns the
// end. An unpaired surrogate becomes U+FFFD. With `normalizeBreaks`, CR LF, CR
// and U+2029 become LF, as Qt's text edits take them.
char *writeUtf8(char *out, QStringView text, bool normalizeBreaks = false);

// The UTF-8 of a text in a buffer of its own. Unlike a std::string it is not
// zero-filled first: a pasted 100 MB is written once.
class Utf8Text {
public:
    Utf8Text(QStringView text, bool normalizeBreaks);
    std::string_view view() const { return {m_data.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
};
