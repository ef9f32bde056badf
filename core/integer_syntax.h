// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// The one rule by which a field's text becomes a signed 32-bit number:
// leading blanks; then "$", "x", "X", "0x" or "0X" and up to eight significant
// hex digits (taken as the signed number with the same bits), or an optional
// sign and decimal digits within range; nothing may follow.
std::optional<std::int32_t> tryParseInteger(QStringView text) noexcept;

// As tryParseInteger, but a rejected text raises ConvertError
// "'<text>' is not a valid integer value" with the text exactly as given.
std::int32_t parseInteger(const QString &text);

// The message of that error, for callers that raise it for a derived text.
QString invalidIntegerMessage(QStringView text);
