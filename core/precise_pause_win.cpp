// SPDX-License-Identifier: MIT
// Windows: Sleep() and ordinary timers end at a system tick, 15.6 ms apart
// unless some program raised the timer resolution. A high-resolution
// waitable timer (Windows 10 1803 and later) ends at its due time without
// touching the system's tick; where there is none, the tick is raised to
// 1 ms (timeBeginPeriod) for this wait alone, since a raised tick costs the
// whole machine power while it lasts. Either way the deadline is kept on the
// performance counter and the wait is repeated if it ended early, as Sleep()
// may by up to a tick.
#include "core/precise_pause.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstdint>

// Declared by the Windows SDK since 10.0.17134 (Windows 10 1803), not by
// Debian 12's MinGW-w64 headers. Older Windows refuses the flag with
// ERROR_INVALID_PARAMETER, which sends the pause to the raised tick.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

std::int64_t counterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t counterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// value * multiplier / divisor, rounded up, without overflowing for the
// durations a pause has.
std::int64_t scaleUp(std::int64_t value, std::int64_t multiplier, std::int64_t divisor)
{
    return value / divisor * multiplier + (value % divisor * multiplier + divisor - 1) / divisor;
}

struct Deadline {
    std::int64_t frequency = counterFrequency();
    std::int64_t at = 0;

    // What is left of the wait, in counter ticks; 0 or less once reached.
    std::int64_t left() const { return at - counterNow(); }
};

// Waits on the timer until the deadline; false if the timer failed, with the
// deadline not yet reached.
bool waitOnTimer(HANDLE timer, const Deadline &deadline)
{
    for (std::int64_t left = deadline.left(); left > 0; left = deadline.left()) {
        LARGE_INTEGER due;
        // Negative: relative to now, in units of 100 ns.
        due.QuadPart = -scaleUp(left, 10000000, deadline.frequency);
        if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) ||
            WaitForSingleObject(timer, INFINITE) != WAIT_OBJECT_0)
            return false;
    }
    return true;
}

void sleepUntil(const Deadline &deadline)
{
    for (std::int64_t left = deadline.left(); left > 0; left = deadline.left())
        Sleep(DWORD(scaleUp(left, 1000, deadline.frequency)));
}

} // namespace

PauseWait pauseAtLeast(std::chrono::microseconds duration, bool highResolutionTimer) noexcept
{
    Deadline deadline;
    deadline.at = counterNow() +
                  scaleUp(std::max<std::int64_t>(duration.count(), 0), deadline.frequency, 1000000);

    if (highResolutionTimer) {
        if (HANDLE timer = CreateWaitableTimerExW(
                nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {
            const bool waited = waitOnTimer(timer, deadline);
            CloseHandle(timer);
            if (waited)
                return PauseWait::HighResolutionTimer;
        }
    }
    const bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
    sleepUntil(deadline);
    if (raised)
        timeEndPeriod(1);
    return PauseWait::RaisedTimerPeriod;
}
