// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// When a screen reader hears about new lines of the log. A screen reader
// queues what it is asked to say and speaks it at its own pace: a hex dump
// takes about half a second per byte (1/6 s per character) at the default
// rate, and a flood of lines announced one by one would keep it talking for
// minutes after the flood ended. So announcements are spaced: the next one
// goes out no sooner than the last one can have been spoken, and never more
// than once a second; the lines that arrive meanwhile are summed up in the
// next one. A quiet log announces its first new line after a short pause,
// so that the lines one event adds together (OnRead and its bytes) are heard
// together.
//
// While a flood of lines keeps its queue of events long, Orca drops
// notifications. So an announcement that summed up a flood is said once more
// when the log has stayed quiet after it, by when the screen reader has
// caught up: otherwise the newest line of a flood could go unheard for good.
namespace announcement {

// Longest text of one announcement: the start of the newest line beyond it.
constexpr int kMaxCharacters = 100;
// The pause before a line that follows a quiet spell is announced.
constexpr std::int64_t kGatherMs = 100;
// The shortest spacing of two announcements.
constexpr std::int64_t kMinIntervalMs = 1000;
// The time a screen reader takes to speak one character, at the most.
constexpr std::int64_t kMsPerCharacter = 170;
// An announcement that sums up at least this many lines came out of a flood.
constexpr std::int64_t kFloodLines = 100;
// How long the log stays quiet after a flood's announcement before it is
// said again.
constexpr std::int64_t kQuietMs = 5000;

// When the announcement of a line appended at `nowMs` may go out, given when
// the last one went out (`lastMs`, or a negative number when none did) and
// how many characters it had. Times in milliseconds on one steady clock.
std::int64_t nextAnnouncementAt(std::int64_t nowMs, std::int64_t lastMs, int lastLength);

// Whether an announcement that sums up `lines` lines is said again once the
// log has been quiet, and when (if no line comes before).
bool repeatsWhenQuiet(std::int64_t lines);
std::int64_t repeatAt(std::int64_t lastMs, int lastLength);

} // namespace announcement
