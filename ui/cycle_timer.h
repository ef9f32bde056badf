// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

// The cycle timer: an on/off flag and a period in milliseconds. Periods of 1
// to 9 ms tick every 10 ms, 0 is on but never ticks, and periods beyond the
// largest the system takes are capped at 2147483647 ms. A tick that falls due
// while the thread is busy comes once it is free; missed ones are not made up.
class CycleTimer : public QObject {
public:
    static constexpr std::uint32_t kMinimumPeriodMs = 10;
    static constexpr std::uint32_t kMaximumPeriodMs = 2147483647;

    explicit CycleTimer(QObject *parent = nullptr);

    // Each tick; it runs straight from the event loop and must not throw.
    std::function<void()> onTimer;

    // Both raise "Not enough timers available" when the system gives no
    // timer for the new setting; the timer is then off.
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    std::uint32_t interval() const { return m_interval; }
    void setInterval(std::uint32_t milliseconds);

    // The period the timer really ticks at; 0 when it never ticks.
    static int effectivePeriodMs(std::uint32_t interval);

private:
    void restart();

    QTimer m_timer;
    bool m_enabled = false;
    std::uint32_t m_interval = 1000;
};
