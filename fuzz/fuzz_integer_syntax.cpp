// SPDX-License-Identifier: MIT
// Fuzzes the integer syntax (core/integer_syntax.*): every text, read as
// UTF-8, must give exactly what the plain reference gives, parseInteger must
// raise the conversion error naming the text exactly as given when it is
// rejected, and the usual spellings of any 32-bit value must read back as it.

#include "core/errors.h"
#include "core/integer_syntax.h"
#include "fuzz_check.h"
#include "reference.h"

#include <QStringList>

#include <cstring>

namespace {

QString describe(std::optional<std::int32_t> value)
{
    return value ? QString::number(*value) : QStringLiteral("invalid");
}

void checkSpellings(std::int32_t value)
{
    const QString decimal = QString::number(value);
    const QString hex = QString::number(std::uint32_t(value), 16);
    QStringList spellings = {decimal,
                             QStringLiteral("   ") + decimal,
                             QStringLiteral("$") + hex,
                             QStringLiteral("x") + hex.toUpper(),
                             QStringLiteral("X") + hex,
                             QStringLiteral("0x") + hex,
                             QStringLiteral("0X0000000000") + hex.toUpper()};
    if (value >= 0)
        spellings += {QStringLiteral("+") + decimal, QStringLiteral("000") + decimal};
    for (const QString &spelling : spellings) {
        const std::optional<std::int32_t> read = tryParseInteger(spelling);
        fuzzCheck(read == value, "a spelling of a value reads back as that value", spelling,
                  QStringLiteral("value %1, read %2").arg(value).arg(describe(read)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<std::int32_t> expected = reference::integer(reference::codePoints(text));
    const std::optional<std::int32_t> actual = tryParseInteger(text);
    fuzzCheck(actual == expected, "tryParseInteger agrees with the reference", text,
              QStringLiteral("program %1, reference %2").arg(describe(actual), describe(expected)));

    try {
        const std::int32_t value = parseInteger(text);
        fuzzCheck(expected && value == *expected, "parseInteger returns the reference's value",
                  text, QStringLiteral("returned %1").arg(value));
    } catch (const ConvertError &error) {
        fuzzCheck(!expected, "parseInteger raises only for an invalid text", text, error.message());
        fuzzCheck(error.message() == reference::notAnInteger(text),
                  "the error names the text exactly as given", text, error.message());
    }

    if (size >= 4) {
        std::int32_t value;
        std::memcpy(&value, data, sizeof value);
        checkSpellings(value);
    }
    return 0;
}
