// SPDX-License-Identifier: MIT
// Linux: one sleep to an absolute deadline, so that a signal (EINTR) or an
// early wake-up restarts towards the same instant and never adds up.
#include "core/precise_pause.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr long kNsPerSecond = 1000000000L;

timespec monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

bool reached(const timespec &now, const timespec &deadline)
{
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

} // namespace

PauseWait pauseAtLeast(std::chrono::microseconds duration, bool) noexcept
{
    timespec deadline = monotonicNow();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    if (ns <= 0)
        return PauseWait::MonotonicDeadline;
    deadline.tv_sec += time_t(ns / kNsPerSecond);
    deadline.tv_nsec += long(ns % kNsPerSecond);
    if (deadline.tv_nsec >= kNsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNsPerSecond;
    }
    for (;;) {
        const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        const timespec now = monotonicNow();
        if (reached(now, deadline))
            break;
        if (result != 0 && result != EINTR) {
            // Not expected with a valid deadline; a relative sleep still
            // keeps the promise, the loop checks it.
            timespec rest{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
            if (rest.tv_nsec < 0) {
                rest.tv_sec -= 1;
                rest.tv_nsec += kNsPerSecond;
            }
            nanosleep(&rest, nullptr);
        }
    }
    return PauseWait::MonotonicDeadline;
}
