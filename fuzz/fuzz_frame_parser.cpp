// SPDX-License-Identifier: MIT
// Fuzzes the frame text parser (frame/frame_parser.*): for every text, read
// as UTF-8, a valid result has at most 1000 bytes, one per token, each the low
// eight bits of the token's value by the documented rules (checked against a
// plain reference), with the rest of the buffer left at 0xFF; an error names
// exactly the first invalid token as converted, or says the frame is too
// long when the text has more than 1000 tokens.

#include "core/errors.h"
#include "frame/frame_parser.h"
#include "fuzz_check.h"
#include "reference.h"

#include <algorithm>

namespace {

QString hex(const std::uint8_t *bytes, std::size_t count)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(count)).toHex(' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const reference::Frame expected = reference::frame(text);

    FrameBuffer buffer;
    buffer.fill(0x5A); // not the preset: the parser must set it
    int count = -1;
    QString message;
    try {
        count = parseFrameText(text, buffer);
    } catch (const ConvertError &error) {
        message = error.message();
    }

    if (expected.tokens > std::size_t(kFrameBufferSize)) {
        // Refused before anything is sent; converting stops at the first
        // invalid token, so that one may be named instead.
        const bool tooLong = message == reference::frameTooLong(expected.tokens);
        const bool invalidFirst = expected.invalidAt &&
                                  *expected.invalidAt < std::size_t(kFrameBufferSize) &&
                                  message == expected.invalidMessage;
        fuzzCheck(count < 0 && (tooLong || invalidFirst),
                  "a text of more than 1000 tokens is refused", text,
                  QStringLiteral("%1 tokens; count %2, error \"%3\"")
                      .arg(expected.tokens)
                      .arg(count)
                      .arg(message));
        return 0;
    }
    if (expected.invalidAt) {
        fuzzCheck(count < 0 && message == expected.invalidMessage,
                  "the error names the first invalid token as converted", text,
                  QStringLiteral("expected \"%1\", got count %2, error \"%3\"")
                      .arg(expected.invalidMessage)
                      .arg(count)
                      .arg(message));
        return 0;
    }

    fuzzCheck(count >= 0, "a valid text raises nothing", text, message);
    fuzzCheck(count <= kFrameBufferSize, "a frame has at most 1000 bytes", text,
              QString::number(count));
    fuzzCheck(std::size_t(count) == expected.bytes.size() &&
                  std::equal(expected.bytes.begin(), expected.bytes.end(), buffer.begin()),
              "each token gives the low eight bits of its value", text,
              QStringLiteral("program [%1], reference [%2]")
                  .arg(hex(buffer.data(), std::size_t(std::max(count, 0))),
                       hex(expected.bytes.data(), expected.bytes.size())));
    fuzzCheck(std::all_of(buffer.begin() + count, buffer.end(),
                          [](std::uint8_t byte) { return byte == 0xFF; }),
              "the buffer beyond the frame stays at 0xFF", text);
    return 0;
}
