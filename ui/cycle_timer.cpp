// SPDX-License-Identifier: MIT
#include "ui/cycle_timer.h"

#include "core/errors.h"

#include <algorithm>

CycleTimer::CycleTimer(QObject *parent)
    : QObject(parent)
{
    // A coarse timer may be off by 5 %; a 10 ms cycle has to tick every 10 ms.
    // On Windows a precise timer is a multimedia timer (timeSetEvent) of 1 ms
    // resolution, not a window timer that follows the 15.6 ms system tick; Qt
    // keeps at most one of its ticks waiting, so a busy thread gets one tick
    // when it is free, as on Linux.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (onTimer)
            onTimer();
    });
}

int CycleTimer::effectivePeriodMs(std::uint32_t interval)
{
    if (interval == 0)
        return 0;
    return int(std::clamp(interval, kMinimumPeriodMs, kMaximumPeriodMs));
}

void CycleTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    restart();
}

void CycleTimer::setInterval(std::uint32_t milliseconds)
{
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    restart();
}

void CycleTimer::restart()
{
    m_timer.stop();
    const int period = effectivePeriodMs(m_interval);
    if (!m_enabled || period == 0)
        return;
    m_timer.start(period);
    if (!m_timer.isActive()) {
        m_enabled = false;
        throw Error(QStringLiteral("Not enough timers available"));
    }
}
