// SPDX-License-Identifier: MIT
// A day of a 10 ms cycle in the traffic log (scripts/bench.sh --day).
//
// The lines of 24 hours of a 10 ms cycle with a device that answers (three
// lines per tick: 25 920 000 lines) go into the real window's log as the
// window writes them (appendLogLine for the send line and "OnRead",
// appendHexDumpLine for the receive line), with the event loop run after
// every line, so that the window paints as it would. Reported: the rate in
// the first and the last tenth, the resident memory of the whole program
// every simulated hour and at the end, the rate over the whole day against
// its goal; checked: every line is kept, and lines read back at random
// places are the ones appended there.
//
// --baseline runs the baseline, the QPlainTextEdit log that the program had
// before, set up and appended to as it was, for the first hour of the same
// day (it keeps at most 500 000 lines, 28 minutes of the cycle): the lines it
// keeps, its resident memory and its rate in the first and last tenth of
// that hour. Each log runs in a process of its own, so that each memory
// figure is that of a whole program.
//
// --short: a few simulated minutes; checks only. Under Wine a tenth of
// that (shortLinesPerHour()).

#include "baseline/plain_text_log.h"
#include "bench_support.h"
#include "cycle_lines.h"

#include "support/wine.h"

#include "log/view/log_view.h"
#include "ui/main_window.h"
#include "ui/traffic_log.h"

#include <QApplication>
#include <QTextBlock>

#include <cstdio>

#include <time.h>

using namespace bench;

namespace {
const QString kBench = QStringLiteral("a day of a 10 ms cycle");

// Processor time of the whole program so far, in seconds.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Lines per simulated hour in the short mode. Under Wine every pass of the
// event loop is a few round trips to Wine's server (0.4 ms a line on an idle
// machine); when the machine is busy each waits for the server to be
// scheduled, up to 3 ms a line beside a parallel ctest. A tenth as many
// lines there still fill several of the store's chunks.
long shortLinesPerHour()
{
    return runsUnderWine() ? 300 : 3000;
}

struct Phase {
    double seconds = 0;
    double cpuSeconds = 0;
};

// Appends lines [from, to) of the cycle to today's log, running the event
// loop after each; returns the time taken on the clock and in processor time.
Phase appendTicks(LogView &log, long from, long to, long perHour, long &hourMark,
                  std::int64_t start)
{
    const std::int64_t begin = nowNs();
    const double cpuBegin = processCpuSeconds();
    for (long i = from; i < to; ++i) {
        appendCycleLine(log, i);
        QCoreApplication::processEvents();
        if ((i + 1) % perHour == 0) {
            hourMark = (i + 1) / perHour;
            std::printf("  hour %2ld: %ld lines, resident %.0f MB, store %.1f MiB, %.0f s so far\n",
                        hourMark, i + 1, mb(rssKb()), double(log.store().memoryUsed()) / 1048576.0,
                        double(nowNs() - start) / 1e9);
            std::fflush(stdout);
        }
    }
    return Phase{double(nowNs() - begin) / 1e9, processCpuSeconds() - cpuBegin};
}

int runLogView(const Application &app)
{
    const bool brief = app.brief;
    MainWindow form;
    showAndWait(form);
    LogView &log = *form.trafficLog;
    const long hours = 24;
    const long perHour = brief ? shortLinesPerHour() : kLinesPerHour;
    const long total = hours * perHour;
    const long tenth = total / 10;
    app.printSetup(QStringLiteral("LogView, %1 lines, store capacity %2 MiB")
                       .arg(total)
                       .arg(double(log.store().capacity()) / 1048576.0, 0, 'f', 0));

    form.onClearClicked();
    letEventsRun(50);
    const long startKb = rssKb();
    const std::int64_t start = nowNs();
    long hour = 0;
    const Phase first = appendTicks(log, 0, tenth, perHour, hour, start);
    appendTicks(log, tenth, total - tenth, perHour, hour, start);
    const Phase last = appendTicks(log, total - tenth, total, perHour, hour, start);
    const double seconds = double(nowNs() - start) / 1e9;
    letEventsRun(100);
    const long endKb = rssKb();

    const double firstRate = double(tenth) / first.seconds;
    const double lastRate = double(tenth) / last.seconds;
    row(kBench, QStringLiteral("LogView: lines appended (%1 h), event loop after each").arg(hours),
        QString::number(total));
    row(kBench, QStringLiteral("LogView: lines kept"), QString::number(log.lineCount() - 1),
        QStringLiteral("all"), verdict(log.lineCount() - 1 == total));
    row(kBench, QStringLiteral("LogView: resident memory of the program at the end, MB"),
        num(mb(endKb), 0), QStringLiteral("<= 128"), verdict(mb(endKb) <= 128));
    row(kBench, QStringLiteral("LogView: resident at the start (empty log), MB"),
        num(mb(startKb), 0));
    row(kBench, QStringLiteral("LogView: peak resident, MB"), num(mb(peakRssKb()), 0));
    row(kBench, QStringLiteral("LogView: memory of the store, MiB"),
        num(double(log.store().memoryUsed()) / 1048576.0, 1));
    row(kBench, QStringLiteral("LogView: lines/s, painted, whole day"), num(total / seconds, 0),
        QStringLiteral(">= 100000"), verdict(total / seconds >= 100000));
    row(kBench, QStringLiteral("LogView: lines/s, painted, first tenth"), num(firstRate, 0));
    row(kBench, QStringLiteral("LogView: lines/s, painted, last tenth"), num(lastRate, 0));
    row(kBench, QStringLiteral("LogView: last tenth / first tenth"), num(lastRate / firstRate, 3),
        QStringLiteral(">= 0.9"), verdict(lastRate / firstRate >= 0.9));
    checkCycleLinesKept(log, total);
    checkLogEnd(log, kCycleLines[(total - 1) % 3], total, QStringLiteral("a day"));
    check(screenMatchesRendering(log.viewport()),
          QStringLiteral("the screen shows what the pane holds"));

    // The same comparison in alternating batches, so that both sides meet
    // the same load of the machine: a hundredth of a day appended at the end
    // of the day's log, and the same appended to an emptied log in a second
    // window like the first; which goes first alternates, the ratio is taken
    // pair by pair.
    {
        MainWindow fresh;
        fresh.move(form.width() + 20, 0);
        showAndWait(fresh);
        LogView &empty = *fresh.trafficLog;
        const long batch = total / 100;
        const int pairs = brief ? 2 : 10;
        long at = total;
        long unused = 0;
        QList<double> ratios;
        for (int p = 0; p < pairs; ++p) {
            fresh.onClearClicked();
            letEventsRun(50);
            const auto [full, small] = inTurn<Phase>(
                p, [&] { return appendTicks(log, at, at + batch, perHour * 1000, unused, start); },
                [&] { return appendTicks(empty, 0, batch, perHour * 1000, unused, start); });
            at += batch;
            ratios.append(small.seconds / full.seconds);
            std::printf("  pair %d: %ld lines at the end of the day's log at %.0f lines/s, in an "
                        "emptied log at %.0f lines/s\n",
                        p + 1, batch, double(batch) / full.seconds, double(batch) / small.seconds);
            std::fflush(stdout);
        }
        const double ratio = median(ratios);
        row(kBench,
            QStringLiteral("LogView: %1 lines at the end of a day's log / in an emptied log, "
                           "painted, %2 alternating pairs")
                .arg(batch)
                .arg(pairs),
            num(ratio, 3), QStringLiteral(">= 0.9"), verdict(ratio >= 0.9));
        checkLogEnd(log, kCycleLines[(at - 1) % 3], at, QStringLiteral("a day and more"));
        checkLogEnd(empty, kCycleLines[(batch - 1) % 3], batch, QStringLiteral("the emptied log"));
    }

    form.onClearClicked();
    letEventsRun(100);
    check(log.lineCount() == 1 && log.lineText(LineIndex(0)).isEmpty(),
          QStringLiteral("Clear empties the log"));
    row(kBench, QStringLiteral("LogView: resident after Clear, MB"), num(mb(rssKb()), 0));
    return exitCode();
}

int runPlainText(const Application &app)
{
    MainWindow form;
    baseline::PlainTextLogWindow window(form);
    showAndWait(window);
    QPlainTextEdit &log = *window.log;
    const long perHour = app.brief ? 3000 : kLinesPerHour;
    const long total = perHour;
    const long tenth = total / 10;
    app.printSetup(QStringLiteral("QPlainTextEdit, %1 lines (the first hour)").arg(total));
    log.clear();
    letEventsRun(50);
    const long startKb = rssKb();
    long fullKb = 0;
    std::int64_t longestAppend = 0;
    double rates[2] = {0, 0};
    std::int64_t phaseStart = 0;
    for (long i = 0; i < total; ++i) {
        const bool timed = i < tenth || i >= total - tenth;
        if (i == 0 || i == total - tenth)
            phaseStart = nowNs();
        const std::int64_t before = nowNs();
        baseline::appendLogLine(log, kCycleLines[i % 3]);
        longestAppend = std::max(longestAppend, nowNs() - before);
        // Painted in the timed tenths, as the window would; in between, as
        // fast as it goes with a pass of the loop every simulated second.
        if (timed || i % 300 == 299)
            QCoreApplication::processEvents();
        if (i + 1 == tenth || i + 1 == total)
            rates[i + 1 == total ? 1 : 0] = double(tenth) / (double(nowNs() - phaseStart) / 1e9);
        if (i + 1 == baseline::kLogCapacityLines)
            fullKb = rssKb();
    }
    letEventsRun(100);
    const long endKb = rssKb();
    const int held = baseline::heldLines(log);
    const QString name = QStringLiteral("QPlainTextEdit: ");
    row(kBench, name + QStringLiteral("lines appended (the first hour)"), QString::number(total));
    row(kBench, name + QStringLiteral("lines kept"), QString::number(held));
    row(kBench, name + QStringLiteral("minutes of the cycle kept"),
        num(double(held) / (3 * 100 * 60), 1));
    row(kBench, name + QStringLiteral("resident memory of the program at the end, MB"),
        num(mb(endKb), 0));
    row(kBench, name + QStringLiteral("peak resident, MB"), num(mb(peakRssKb()), 0));
    if (fullKb > 0)
        row(kBench, name + QStringLiteral("bytes per line held"),
            num(double(fullKb - startKb) * 1024.0 / baseline::kLogCapacityLines, 0));
    row(kBench, name + QStringLiteral("lines/s, painted, first tenth"), num(rates[0], 0));
    row(kBench, name + QStringLiteral("lines/s, painted, last tenth"), num(rates[1], 0));
    row(kBench, name + QStringLiteral("last tenth / first tenth"), num(rates[1] / rates[0], 3));
    row(kBench, name + QStringLiteral("longest single append, ms"), num(longestAppend / 1e6, 1));
    check(held == std::min<long>(total, baseline::kLogCapacityLines) ||
              (total > baseline::kLogCapacityLines && held < baseline::kLogCapacityLines &&
               held >= baseline::kLogCapacityLines * 98 / 100),
          QStringLiteral("the old log keeps up to its capacity (%1 lines)").arg(held));
    check(log.document()->lastBlock().previous().text() == kCycleLines[(total - 1) % 3],
          QStringLiteral("the old log ends with the last line appended"));
    return exitCode();
}
} // namespace

int main(int argc, char **argv)
{
    const Application app(argc, argv);
    return hasArg(argc, argv, "--baseline") ? runPlainText(app) : runLogView(app);
}
