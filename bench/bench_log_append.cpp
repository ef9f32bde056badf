// SPDX-License-Identifier: MIT
// Appending to the traffic log ("log append" in the table).
//
// Today's log (the real window's trafficLog, through appendLogLine and, for
// received bytes, appendHexDumpLine) against the baseline, the QPlainTextEdit
// log it replaced (set up and appended to as the program did, capacity and
// trimming included) on an identical pane in a window of the same size: lines of 40
// characters and hex dumps of 1000 bytes (3000 characters), with the event
// loop run after every line (the window paints as it would) and without. The
// two logs alternate which goes first; ratios are taken run by run.

#include "baseline/plain_text_log.h"
#include "bench_support.h"

#include "log/view/log_view.h"
#include "support/paint_counter.h"
#include "ui/log_prefixes.h"
#include "ui/main_window.h"
#include "ui/traffic_log.h"

#include <QApplication>
#include <QTextBlock>

#include <cstdio>
#include <vector>

using namespace bench;

namespace {

const QString kBench = QStringLiteral("log append");

// One line's text and, for dumps, its bytes.
struct Line {
    QString text;
    std::vector<std::uint8_t> bytes;
};

// Receive lines of exactly 40 characters with varying bytes.
std::vector<Line> shortLines(int count)
{
    std::vector<Line> lines(static_cast<std::size_t>(count));
    std::uint8_t bytes[10];
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < 10; ++b)
            bytes[b] = std::uint8_t((i * 31 + b * 7) ^ (i >> 8));
        lines[std::size_t(i)].text = (kReceivePrefix + baseline::hexDumpText(bytes, 10)).left(40);
    }
    return lines;
}

// Dumps of 1000 varying bytes, as the server's read handler logs them.
std::vector<Line> dumpLines(int count)
{
    std::vector<Line> lines(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Line &line = lines[std::size_t(i)];
        line.bytes.resize(1000);
        for (std::size_t b = 0; b < line.bytes.size(); ++b)
            line.bytes[b] = std::uint8_t((i * 31 + int(b) * 7) ^ (i >> 8));
        line.text = baseline::hexDumpText(line.bytes.data(), line.bytes.size());
    }
    return lines;
}

enum class Contender { LogView, LogViewUtf16, PlainText };
const char *const kNames[] = {"LogView", "LogView through UTF-16", "QPlainTextEdit"};

struct Panes {
    MainWindow *form;
    QPlainTextEdit *plain;
    PaintCounter viewPaints;
    PaintCounter plainPaints;
};

struct RunResult {
    double linesPerSecond = 0;
    double paintsPerSecond = 0;
};

// Appends every line once to an emptied log; the rate in lines per second.
RunResult appendRun(Panes &panes, Contender who, const std::vector<Line> &lines, bool dumps,
                    bool paintEach)
{
    LogView &view = *panes.form->trafficLog;
    QPlainTextEdit &plain = *panes.plain;
    const bool isView = who != Contender::PlainText;
    PaintCounter &paints = isView ? panes.viewPaints : panes.plainPaints;
    if (isView)
        panes.form->onClearClicked();
    else
        plain.clear();
    letEventsRun(50);
    paints.paints = 0;

    QElapsedTimer clock;
    clock.start();
    for (const Line &line : lines) {
        switch (who) {
        case Contender::LogView:
            if (dumps)
                appendHexDumpLine(view, {}, line.bytes.data(), line.bytes.size());
            else
                appendLogLine(view, line.text);
            break;
        case Contender::LogViewUtf16:
            appendLogLine(view, line.text);
            break;
        case Contender::PlainText:
            baseline::appendLogLine(plain, line.text);
            break;
        }
        if (paintEach)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const int paintsDuring = paints.paints;

    const QString what = QStringLiteral("%1, %2 lines of %3, %4")
                             .arg(QLatin1String(kNames[int(who)]))
                             .arg(lines.size())
                             .arg(lines.front().text.size())
                             .arg(paintEach ? "painted" : "not painted");
    if (isView) {
        checkLogEnd(view, lines.back().text, std::int64_t(lines.size()), what);
        if (paintEach)
            check(paintsDuring >= std::max(1, int(seconds * 10)),
                  what + QStringLiteral(": %1 paints in %2 s").arg(paintsDuring).arg(seconds));
    } else {
        check(plain.document()->lastBlock().previous().text() == lines.back().text &&
                  baseline::heldLines(plain) == int(lines.size()),
              what + QStringLiteral(": every line appended"));
        if (paintEach)
            check(paintsDuring >= int(lines.size()) * 9 / 10,
                  what + QStringLiteral(": %1 paints").arg(paintsDuring));
    }
    if (paintEach)
        check(screenMatchesRendering(isView ? view.viewport() : plain.viewport()),
              what + QStringLiteral(": the screen shows what the pane holds"));
    return RunResult{double(lines.size()) / seconds, double(paintsDuring) / seconds};
}

// The rates of two contenders on the same lines, run by run.
struct Comparison {
    QList<double> first, second, ratio, firstPaints;
};

// Both contenders `repeats` times each, alternating which goes first; each
// pair is printed as it ends.
Comparison compare(Panes &panes, const QString &name, Contender a, Contender b,
                   const std::vector<Line> &lines, bool dumps, bool paintEach, int repeats)
{
    Comparison c;
    for (int r = 0; r < repeats; ++r) {
        const auto [p, q] = inTurn<RunResult>(
            r, [&] { return appendRun(panes, a, lines, dumps, paintEach); },
            [&] { return appendRun(panes, b, lines, dumps, paintEach); });
        c.first.append(p.linesPerSecond);
        c.second.append(q.linesPerSecond);
        c.ratio.append(p.linesPerSecond / q.linesPerSecond);
        c.firstPaints.append(p.paintsPerSecond);
        std::printf("  %s run %d: %s %.0f lines/s (%.0f paints/s), %s %.0f lines/s (%.0f "
                    "paints/s), ratio %.2f\n",
                    qPrintable(name), r + 1, kNames[int(a)], p.linesPerSecond, p.paintsPerSecond,
                    kNames[int(b)], q.linesPerSecond, q.paintsPerSecond,
                    p.linesPerSecond / q.linesPerSecond);
        std::fflush(stdout);
    }
    return c;
}

// Both logs, `repeats` times each, alternating which goes first. A goal, if
// any, is a least rate of today's log.
void column(Panes &panes, const QString &name, const std::vector<Line> &lines, bool dumps,
            bool paintEach, int repeats, double goal)
{
    if (!selected(name))
        return;
    const Comparison c = compare(panes, name, Contender::LogView, Contender::PlainText, lines,
                                 dumps, paintEach, repeats);
    const double rate = median(c.first);
    if (goal > 0)
        row(kBench, name + QStringLiteral(": LogView, lines/s"), num(rate, 0),
            QStringLiteral(">= %1").arg(goal, 0, 'f', 0), verdict(rate >= goal));
    else
        row(kBench, name + QStringLiteral(": LogView, lines/s"), num(rate, 0));
    medianRow(kBench, name + QStringLiteral(": QPlainTextEdit, lines/s"), c.second, 0);
    medianRow(kBench, name + QStringLiteral(": LogView / QPlainTextEdit"), c.ratio, 1);
    if (paintEach)
        medianRow(kBench, name + QStringLiteral(": LogView, paints/s"), c.firstPaints, 0);
}

// Today's log alone: the same dumps through appendLogLine, by way of UTF-16,
// as the receive path went before it wrote into the store directly.
void utf16Column(Panes &panes, const QString &name, const std::vector<Line> &lines, int repeats)
{
    if (!selected(name))
        return;
    const Comparison c = compare(panes, name, Contender::LogView, Contender::LogViewUtf16, lines,
                                 true, true, repeats);
    medianRow(kBench, name + QStringLiteral(": appendHexDumpLine, lines/s"), c.first, 0);
    medianRow(kBench, name + QStringLiteral(": appendLogLine (through UTF-16), lines/s"), c.second,
              0);
    medianRow(kBench, name + QStringLiteral(": appendHexDumpLine / appendLogLine"), c.ratio, 2);
}

} // namespace

int main(int argc, char **argv)
{
    const Application app(argc, argv);
    const int repeats = app.repeats;
    const int shortCount = app.brief ? 2000 : 100000;
    const int dumpCount = app.brief ? 100 : 10000;

    MainWindow form;
    baseline::PlainTextLogWindow plainWindow(form);
    showOneAboveTheOther(form, plainWindow);

    Panes panes{&form, plainWindow.log, PaintCounter(form.trafficLog->viewport()),
                PaintCounter(plainWindow.log->viewport())};

    const LogView &log = *form.trafficLog;
    app.printSetup(QStringLiteral("pane %1x%2, font %3 %4pt, %5 repeats")
                       .arg(log.width())
                       .arg(log.height())
                       .arg(log.font().family())
                       .arg(log.font().pointSizeF(), 0, 'f', 1)
                       .arg(repeats));

    const std::vector<Line> shorts = shortLines(shortCount);
    const std::vector<Line> dumps = dumpLines(dumpCount);

    const QString s = QStringLiteral("%1 x 40 ch").arg(shortCount);
    const QString d = QStringLiteral("%1 x 3000 ch (1000-byte dumps)").arg(dumpCount);
    column(panes, s + QStringLiteral(", painted"), shorts, false, true, repeats, 100000);
    column(panes, d + QStringLiteral(", painted"), dumps, true, true, repeats, 20000);
    column(panes, s + QStringLiteral(", not painted"), shorts, false, false, repeats, 0);
    column(panes, d + QStringLiteral(", not painted"), dumps, true, false, repeats, 0);
    utf16Column(panes, d + QStringLiteral(", painted, LogView"), dumps, repeats);

    // Clear still empties the log.
    form.onClearClicked();
    check(form.trafficLog->toPlainText().isEmpty(), QStringLiteral("Clear empties the log"));
    return exitCode();
}
