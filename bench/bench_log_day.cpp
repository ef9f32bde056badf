// SPDX-License-Identifier: MIT
// A day of a 10 ms cycle in the traffic log (run it with scripts/bench.sh --day).
//
// Appends the lines of 24 hours of a 10 ms cycle with a device that answers
// (three lines per tick: 25 920 000 lines) to the real window's trafficLog through
// appendLogLine, as fast as it can, running the event loop after every
// simulated second (300 lines) so that the window paints and answers. Prints
// the resident memory every simulated hour, the bytes per line of the real
// document while the log fills, the longest single append and the longest
// simulated second. Then a flood of 1 000-byte chunks (OnRead and a line of
// 3 011 characters each) against the character capacity.
//
// The short mode gives the log a capacity of 1 000 lines and checks that the
// oldest lines give way, the newest stay in order, and Clear still empties it.

#include "bench_support.h"

#include "log/traffic_log.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <cstdio>

using namespace bench;

namespace {
const QString kLines[3] = {QStringLiteral("-Send-       00 00 00 00 00 06 FE 03 00 00 00 01"),
                           QStringLiteral("OnRead"),
                           QStringLiteral("-Receive-  00 00 00 00 00 05 FE 03 02 00 00 ")};
constexpr long kLinesPerHour = 3L * 100 * 3600;

int heldLines(QPlainTextEdit &log)
{
    return log.document()->blockCount() - 1;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool brief = shortMode(argc, argv);
    MainWindow form;
    showAndWait(form);
    QPlainTextEdit &log = *form.trafficLog;
    if (brief)
        log.setMaximumBlockCount(1000 + 1);
    const int capacity = log.document()->maximumBlockCount() - 1;
    const long hours = brief ? 1 : 24;
    const long perHour = brief ? 3000 : kLinesPerHour;
    const long total = hours * perHour;
    std::printf("platform %s, capacity %d lines and %lld characters, %ld lines%s\n",
                qPrintable(QGuiApplication::platformName()), capacity,
                static_cast<long long>(kLogCapacityChars), total, brief ? " (short mode)" : "");
    std::fflush(stdout);

    form.onClearClicked();
    QCoreApplication::processEvents();
    const long startKb = rssKb();
    long fullKb = 0;
    std::int64_t longestAppend = 0, longestSecond = 0;
    long slowAppends = 0;
    const std::int64_t start = nowNs();
    std::int64_t secondStart = start;
    const QString bench = QStringLiteral("memory: a day of a 10 ms cycle");
    for (long i = 0; i < total; ++i) {
        const std::int64_t before = nowNs();
        appendLogLine(log, kLines[i % 3]);
        const std::int64_t took = nowNs() - before;
        longestAppend = std::max(longestAppend, took);
        slowAppends += took > 50000000 ? 1 : 0;
        if (i % 300 == 299) {
            QCoreApplication::processEvents();
            const std::int64_t now = nowNs();
            longestSecond = std::max(longestSecond, now - secondStart);
            secondStart = now;
        }
        if (i + 1 == capacity) {
            fullKb = rssKb();
            std::printf("  log full at %ld lines: resident %.0f MB, %.0f bytes per line\n", i + 1,
                        fullKb / 1024.0, (fullKb - startKb) * 1024.0 / capacity);
        }
        if ((i + 1) % perHour == 0) {
            const long hour = (i + 1) / perHour;
            std::printf("  hour %2ld: %ld lines appended, %d held, resident %.0f MB, peak %.0f MB, "
                        "%.0f s so far\n",
                        hour, i + 1, heldLines(log), rssKb() / 1024.0, peakRssKb() / 1024.0,
                        double(nowNs() - start) / 1e9);
            std::fflush(stdout);
            if (hour == 1 || hour == 6 || hour == 12 || hour == hours)
                row(bench,
                    QStringLiteral("resident after %1 h (%2 lines), MB").arg(hour).arg(i + 1),
                    num(rssKb() / 1024.0, 0), QStringLiteral("< 1024"),
                    verdict(rssKb() < 1024 * 1024));
        }
    }
    const double seconds = double(nowNs() - start) / 1e9;
    if (fullKb > 0)
        row(bench, QStringLiteral("bytes per line while the log fills"),
            num((fullKb - startKb) * 1024.0 / capacity, 0));
    row(bench, QStringLiteral("peak resident, MB"), num(peakRssKb() / 1024.0, 0),
        QStringLiteral("< 1024"), verdict(peakRssKb() < 1024 * 1024));
    row(bench, QStringLiteral("appends per second (no painting between)"), num(total / seconds, 0));
    row(bench, QStringLiteral("longest single append, ms"), num(longestAppend / 1e6, 1));
    row(bench, QStringLiteral("appends that took over 50 ms"), QString::number(slowAppends));
    row(bench, QStringLiteral("longest simulated second (300 appends and a loop pass), ms"),
        num(longestSecond / 1e6, 1));

    // What the log holds: at most its capacity, the newest lines in order.
    QTextDocument *doc = log.document();
    check(heldLines(log) <= capacity && heldLines(log) >= capacity - capacity / 50,
          QStringLiteral("the log holds %1 lines, its capacity is %2")
              .arg(heldLines(log))
              .arg(capacity));
    QTextBlock b = doc->lastBlock().previous();
    bool order = true;
    for (long i = total - 1; i >= total - 30 && b.isValid(); --i, b = b.previous())
        order = order && b.text() == kLines[i % 3];
    check(order, QStringLiteral("the newest lines are the last appended, in order"));
    check(doc->firstBlock().text() == kLines[(total - heldLines(log)) % 3],
          QStringLiteral("the oldest line held is the one after the last that gave way"));
    check(!log.textCursor().hasSelection() && log.textCursor().atEnd(),
          QStringLiteral("caret at the end"));

    // A flood: 1 000-byte chunks, bounded by the character capacity.
    const int chunks = brief ? 200 : 40000;
    const QString chunkLine = QStringLiteral("-Receive-  ") + QStringLiteral("5A ").repeated(1000);
    form.onClearClicked();
    QCoreApplication::processEvents();
    const long floodStartKb = rssKb();
    long floodPeakKb = 0;
    std::int64_t floodLongest = 0;
    for (int i = 0; i < chunks; ++i) {
        const std::int64_t before = nowNs();
        appendLogLine(log, kLines[1]);
        appendLogLine(log, chunkLine);
        QCoreApplication::processEvents();
        floodLongest = std::max(floodLongest, nowNs() - before);
        if (i % 1000 == 999)
            floodPeakKb = std::max(floodPeakKb, rssKb());
    }
    const qsizetype heldChars = doc->characterCount();
    std::printf("  flood: %d chunks, %d lines and %lld characters held, resident %.0f MB "
                "(%.0f MB before), longest chunk %.1f ms\n",
                chunks, heldLines(log), static_cast<long long>(heldChars), rssKb() / 1024.0,
                floodStartKb / 1024.0, floodLongest / 1e6);
    check(heldChars <= kLogCapacityChars, QStringLiteral("the flood stays within the characters"));
    if (!brief) {
        row(bench, QStringLiteral("then 40 000 chunks of 1000 bytes: characters held"),
            QString::number(heldChars), QStringLiteral("<= %1").arg(kLogCapacityChars),
            verdict(heldChars <= kLogCapacityChars));
        row(bench, QStringLiteral("then 40 000 chunks of 1000 bytes: resident, MB"),
            num(std::max(floodPeakKb, rssKb()) / 1024.0, 0), QStringLiteral("< 1024"),
            verdict(std::max(floodPeakKb, rssKb()) < 1024 * 1024));
        row(bench,
            QStringLiteral("then 40 000 chunks of 1000 bytes: longest chunk (2 appends, "
                           "paint), ms"),
            num(floodLongest / 1e6, 1));
    }

    // Clear still empties the log, and the capacity stays.
    form.onClearClicked();
    check(log.toPlainText().isEmpty(), QStringLiteral("Clear empties the log"));
    check(log.document()->maximumBlockCount() == capacity + 1,
          QStringLiteral("the capacity stays after Clear"));
    appendLogLine(log, kLines[0]);
    check(log.toPlainText() == kLines[0] + QLatin1Char('\n'),
          QStringLiteral("after Clear the next line is the first"));
    return exitCode();
}
