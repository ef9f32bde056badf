// SPDX-License-Identifier: MIT
// Cycle accuracy ("cycle accuracy" in the table).
//
// The real window sends on a cycle (Auto button, cycle text "10", then "1000")
// to a device on 127.0.0.1 that answers each request at once. The device runs
// in its own thread with blocking reads and stamps each request as it
// arrives, so its timing does not depend on the window's event loop.

#include "bench_support.h"
#include "cycle_lines.h"

#include "frame/canned_reply.h"
#include "log/view/log_view.h"
#include "support/window_driver.h"
#include "ui/labeled_edit.h"
#include "ui/log_prefixes.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace bench;

namespace {
constexpr int kRequestSize = 12;

// A device that answers every request at once and stamps its arrival.
class Device {
public:
    quint16 port() const { return m_peer.port(); }
    // Arrival times (ns) of the requests so far.
    std::vector<std::int64_t> arrivals()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_arrivals.clear();
    }
    int count()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_arrivals.size());
    }

private:
    void serve(RawSocket socket)
    {
        char buffer[4096];
        long pending = 0;
        for (;;) {
            const qint64 n = receiveRaw(socket, buffer, sizeof buffer);
            if (n <= 0)
                break;
            const std::int64_t now = nowNs();
            pending += n;
            // Two requests read at once (the device fell behind) share a stamp.
            while (pending >= kRequestSize) {
                pending -= kRequestSize;
                {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_arrivals.push_back(now);
                }
                if (!writeFully(socket, kCannedReply.data(), kCannedReply.size()))
                    break;
            }
        }
    }

    std::mutex m_mutex;
    std::vector<std::int64_t> m_arrivals;
    // Last: its thread starts once the rest is there.
    ThreadPeer m_peer{[this](RawSocket socket) { serve(socket); }};
};

struct CycleResult {
    double meanPeriodMs = 0;
    double p99DeviationMs = 0;
    double maxDeviationMs = 0;
    double driftMs = 0; // change of the offset from the ideal grid, first tenth to last tenth
    int ticks = 0;
};

CycleResult runCycle(MainWindow &form, Device &device, int periodMs, int ticks)
{
    form.cycleEdit->setText(QString::number(periodMs));
    form.onClearClicked();
    device.clear();
    QTest::mouseClick(form.autoButton, Qt::LeftButton);
    check(form.cycleTimer != nullptr, QStringLiteral("the cycle runs"));
    const int timeoutMs = periodMs * ticks * 2 + 10000;
    check(waitUntil([&] { return device.count() >= ticks + 1; }, timeoutMs),
          QStringLiteral("%1 ticks of %2 ms arrived").arg(ticks).arg(periodMs));
    QTest::mouseClick(form.manualButton, Qt::LeftButton);
    // Let the last replies be logged.
    letEventsRun(100);

    // The first request leaves one period after the click; the analysis uses
    // the arrivals from then on.
    const std::vector<std::int64_t> at = device.arrivals();
    CycleResult result;
    const int n = std::min<int>(int(at.size()), ticks + 1);
    result.ticks = n - 1;
    if (n < 3)
        return result;
    QList<double> deviations;
    for (int i = 1; i < n; ++i)
        deviations.append(std::abs(double(at[i] - at[i - 1]) / 1e6 - periodMs));
    result.meanPeriodMs = double(at[n - 1] - at[0]) / 1e6 / (n - 1);
    result.p99DeviationMs = percentile(deviations, 99);
    result.maxDeviationMs = maxOf(deviations);
    const int tenth = std::max(1, n / 10);
    QList<double> early, late;
    for (int i = 0; i < n; ++i) {
        const double offset = double(at[i] - at[0]) / 1e6 - double(i) * periodMs;
        if (i < tenth)
            early.append(offset);
        if (i >= n - tenth)
            late.append(offset);
    }
    result.driftMs = median(late) - median(early);

    // The log holds a send line for every request and every answer's bytes in
    // its receive lines (two answers that came together share a line: a
    // window that fell one period behind reads them at once).
    int sends = 0, receives = 0;
    qsizetype answerBytes = 0;
    for (qint64 line = 0; line < form.trafficLog->lineCount(); ++line) {
        const QString text = form.trafficLog->lineText(LineIndex(line));
        sends += text.startsWith(kSendPrefix) ? 1 : 0;
        if (text.startsWith(kReceivePrefix)) {
            ++receives;
            answerBytes += (text.size() - qsizetype(kReceivePrefix.size())) / 3; // "XX " a byte
        }
    }
    const qsizetype answers = answerBytes / qsizetype(kCannedReply.size());
    check(sends == int(at.size()), QStringLiteral("%1 ms cycle: %2 send lines for %3 requests")
                                       .arg(periodMs)
                                       .arg(sends)
                                       .arg(at.size()));
    check(answers >= sends - 1 && answerBytes % qsizetype(kCannedReply.size()) == 0,
          QStringLiteral("%1 ms cycle: %2 bytes of answers in %3 receive lines for %4 sends")
              .arg(periodMs)
              .arg(answerBytes)
              .arg(receives)
              .arg(sends));
    return result;
}
} // namespace

int main(int argc, char **argv)
{
    const Application app(argc, argv);
    const int fastTicks = app.brief ? 50 : 1000;
    const int slowTicks = app.brief ? 3 : 60;

    WindowDriver ui;
    MainWindow &form = ui.window();
    showAndWait(form);
    app.printSetup();
    Device device;
    check(ui.connectTo(device.port()), QStringLiteral("the client connects"));
    form.frameEdit->setText(kRequestText);

    const QString bench = QStringLiteral("cycle accuracy");
    QList<double> mean, p99, drift, worst;
    for (int r = 0; r < app.repeats; ++r) {
        const CycleResult c = runCycle(form, device, 10, fastTicks);
        mean.append(c.meanPeriodMs);
        p99.append(c.p99DeviationMs);
        drift.append(c.driftMs);
        worst.append(c.maxDeviationMs);
        std::printf("  10 ms run %d: %d ticks, mean period %.4f ms, p99 deviation %.3f ms, max "
                    "%.3f ms, drift %.3f ms\n",
                    r + 1, c.ticks, c.meanPeriodMs, c.p99DeviationMs, c.maxDeviationMs, c.driftMs);
        std::fflush(stdout);
    }
    const QString fast = QStringLiteral("10 ms x %1 ticks").arg(fastTicks);
    row(bench, fast + ": mean period, ms", num(median(mean), 4), QStringLiteral("10.00 +- 0.05"),
        verdict(std::abs(median(mean) - 10.0) <= 0.05));
    row(bench, fast + ": p99 deviation of a period, ms", num(median(p99), 3),
        QStringLiteral("<= 3"), verdict(median(p99) <= 3.0));
    medianRow(bench, fast + ": largest deviation of a period, ms", worst, 3);
    row(bench, fast + ": drift from the grid, last tenth against first, ms", num(median(drift), 3),
        QStringLiteral("<= 1 either way"), verdict(std::abs(median(drift)) <= 1.0));

    // The slow cycle runs once: 60 ticks take a minute.
    const CycleResult slow = runCycle(form, device, 1000, slowTicks);
    std::printf("  1000 ms: %d ticks, mean period %.4f ms, largest deviation %.3f ms\n", slow.ticks,
                slow.meanPeriodMs, slow.maxDeviationMs);
    const QString slowName = QStringLiteral("1000 ms x %1 ticks (one run)").arg(slowTicks);
    row(bench, slowName + ": mean period, ms", num(slow.meanPeriodMs, 3));
    row(bench, slowName + ": largest deviation of a period, ms", num(slow.maxDeviationMs, 3),
        QStringLiteral("<= 10"), verdict(slow.maxDeviationMs <= 10.0));

    QTest::mouseClick(form.disconnectButton, Qt::LeftButton);
    return exitCode();
}
