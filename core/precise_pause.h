// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

// A blocking wait of the calling thread that is never shorter than asked and
// ends as soon after as the system's timers allow: about a millisecond, where
// a plain sleep on Windows rounds up to the system tick (15.6 ms unless some
// program has raised the timer resolution).
//
// The wait each system has (precise_pause_unix.cpp, precise_pause_win.cpp):
enum class PauseWait {
    // Linux: clock_nanosleep() to an absolute deadline on CLOCK_MONOTONIC.
    MonotonicDeadline,
    // Windows 10 1803 and later: a high-resolution waitable timer.
    HighResolutionTimer,
    // Older Windows: Sleep() with the multimedia timer's period raised to
    // 1 ms for the wait alone.
    RaisedTimerPeriod,
};

// Waits for at least `duration` (checked against the monotonic clock after
// each wait, and waited again if the system woke it early), and returns the
// wait it used. `highResolutionTimer` false takes Windows' older wait even
// where the newer exists, so that both can be tried; elsewhere it changes
// nothing. A duration of 0 returns at once, naming the wait a longer one
// would use.
PauseWait pauseAtLeast(std::chrono::microseconds duration,
                       bool highResolutionTimer = true) noexcept;

// The wait's name, for reports.
constexpr const char *pauseWaitName(PauseWait wait) noexcept
{
    switch (wait) {
    case PauseWait::MonotonicDeadline:
        return "clock_nanosleep to a CLOCK_MONOTONIC deadline";
    case PauseWait::HighResolutionTimer:
        return "high-resolution waitable timer";
    case PauseWait::RaisedTimerPeriod:
        return "Sleep under timeBeginPeriod(1)";
    }
    return "";
}
