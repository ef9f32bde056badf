// SPDX-License-Identifier: MIT
#pragma once

// moc, which reads the headers its Q_OBJECT sources include, cannot parse
// <compare>; the compiler needs it.
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>

// Places in the log's text, each counted in a unit of its own: a line of the
// whole text, a byte in one line's UTF-8, a UTF-16 unit of the whole text.
// Each is a type of its own, as klogg's linetypes.h gives line numbers one,
// so that where they cross from one layer to another (the store, the
// document, the cursor, the layouts, the accessibility layer) one cannot be
// passed where another is meant. A place is made from a number, and gives
// its number back, only where arithmetic or a count of Qt's needs it.
//
// A place plus or minus a count is a place; between two places lies a plain
// count. How much text there is (LogExtent, LogTotals, the lines the
// capacity rule dropped) is a count, not a place, and stays a plain integer.

// What the three have in common. Place is the type made on it, which the
// arithmetic gives back. A plain int64 in a wrapper: no cost over one.
template<class Place> class TextPlace {
public:
    constexpr TextPlace() = default;
    constexpr explicit TextPlace(std::int64_t number)
        : m_number(number)
    {
    }

    friend constexpr Place operator+(Place at, std::int64_t count)
    {
        return Place(at.m_number + count);
    }
    friend constexpr Place operator-(Place at, std::int64_t count)
    {
        return Place(at.m_number - count);
    }
    friend constexpr std::int64_t operator-(Place to, Place from)
    {
        return to.m_number - from.m_number;
    }
    constexpr Place &operator+=(std::int64_t count)
    {
        m_number += count;
        return static_cast<Place &>(*this);
    }
    constexpr Place &operator-=(std::int64_t count)
    {
        m_number -= count;
        return static_cast<Place &>(*this);
    }
    constexpr Place &operator++() { return *this += 1; }
    constexpr Place &operator--() { return *this -= 1; }
    friend constexpr bool operator==(const TextPlace &, const TextPlace &) = default;
    friend constexpr auto operator<=>(const TextPlace &, const TextPlace &) = default;

protected:
    std::int64_t m_number = 0;
};

// The index of a line in the whole text, from 0.
class LineIndex final : public TextPlace<LineIndex> {
public:
    using TextPlace::TextPlace;
    constexpr std::int64_t index() const { return m_number; }
};

// A byte offset into one line's UTF-8, from 0 to the line's length.
class ByteColumn final : public TextPlace<ByteColumn> {
public:
    using TextPlace::TextPlace;
    constexpr std::int64_t bytes() const { return m_number; }
};

// A place in the whole text counted in UTF-16 units, as Qt and the
// accessibility layer count it (a line break is one unit).
class Utf16Offset final : public TextPlace<Utf16Offset> {
public:
    using TextPlace::TextPlace;
    constexpr std::int64_t units() const { return m_number; }
    // As an input method's or an accessible interface's int: past INT_MAX
    // clamped, never wrapped.
    constexpr int clampedToInt() const
    {
        return int(std::clamp<std::int64_t>(m_number, 0, INT_MAX));
    }
};

static_assert(std::is_trivially_copyable_v<LineIndex> && sizeof(LineIndex) == 8);
static_assert(std::is_trivially_copyable_v<ByteColumn> && sizeof(ByteColumn) == 8);
static_assert(std::is_trivially_copyable_v<Utf16Offset> && sizeof(Utf16Offset) == 8);
