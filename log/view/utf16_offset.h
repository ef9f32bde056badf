// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

// A place in the whole text of the log counted in UTF-16 units, as Qt and
// the accessibility layer count it: a type of its own, as klogg's
// linetypes.h gives line numbers one, so that a line number or a byte column
// (plain integers, and the fields of a LogPosition) cannot be passed where
// it is meant, nor it where they are. It is made from a number, and gives
// its number back, only where a layer meets a count of Qt's (an accessible
// interface's int, the length of a QString). Between two places lies a plain
// count of units.
class Utf16Offset {
public:
    constexpr Utf16Offset() = default;
    constexpr explicit Utf16Offset(std::int64_t units)
        : m_units(units)
    {
    }
    constexpr std::int64_t units() const { return m_units; }
    // As an input method's or an accessible interface's int: past INT_MAX
    // clamped, never wrapped.
    constexpr int clampedToInt() const
    {
        return int(std::clamp<std::int64_t>(m_units, 0, INT_MAX));
    }

    friend constexpr Utf16Offset operator+(Utf16Offset at, std::int64_t units)
    {
        return Utf16Offset(at.m_units + units);
    }
    friend constexpr Utf16Offset operator-(Utf16Offset at, std::int64_t units)
    {
        return Utf16Offset(at.m_units - units);
    }
    friend constexpr std::int64_t operator-(Utf16Offset to, Utf16Offset from)
    {
        return to.m_units - from.m_units;
    }
    friend constexpr bool operator==(Utf16Offset a, Utf16Offset b)
    {
        return a.m_units == b.m_units;
    }
    friend constexpr bool operator!=(Utf16Offset a, Utf16Offset b)
    {
        return a.m_units != b.m_units;
    }
    friend constexpr bool operator<(Utf16Offset a, Utf16Offset b) { return a.m_units < b.m_units; }
    friend constexpr bool operator<=(Utf16Offset a, Utf16Offset b)
    {
        return a.m_units <= b.m_units;
    }
    friend constexpr bool operator>(Utf16Offset a, Utf16Offset b) { return a.m_units > b.m_units; }
    friend constexpr bool operator>=(Utf16Offset a, Utf16Offset b)
    {
        return a.m_units >= b.m_units;
    }

private:
    std::int64_t m_units = 0;
};
