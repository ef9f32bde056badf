// SPDX-License-Identifier: MIT
// Benchmark 1: appending to the traffic log.
//
// appendLogLine on the real window's trafficLog against the toolkit's own
// QPlainTextEdit::appendPlainText on an identical pane (same set-up, size and
// font, beside it in a window of the same size), with the event loop run after
// every line (each line painted) and without; lines of 40 and of 3 000
// characters. Then the rate over the last 10 % of 500 000 short lines against
// the first 10 %.

#include "bench_support.h"

#include "log/help_text.h"
#include "log/traffic_log.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>

#include <cstdio>

using namespace bench;

namespace {

// Counts the paints of a pane's viewport.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Realistic log lines: hex dumps of varying bytes, exactly `length` characters.
QStringList makeLines(int count, int length, const QString &prefix)
{
    QStringList lines;
    lines.reserve(count);
    std::vector<std::uint8_t> bytes(std::size_t(length / 3 + 1));
    for (int i = 0; i < count; ++i) {
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = std::uint8_t((i * 31 + int(b) * 7) ^ (i >> 8));
        lines.append((prefix + formatHexDump(bytes.data(), bytes.size())).left(length));
    }
    return lines;
}

bool newestLineInView(QPlainTextEdit &log)
{
    // The end of the last complete line, just above the caret's empty line.
    const QTextBlock newest = log.document()->lastBlock().previous();
    QTextCursor end(log.document());
    end.setPosition(newest.position() + newest.length() - 1);
    return log.viewport()->rect().contains(log.cursorRect(end).center());
}

// What appendLogLine promises after the last append.
void checkProductLog(QPlainTextEdit &log, const QStringList &lines, int expectedLines,
                     const QString &what)
{
    QTextDocument *doc = log.document();
    check(doc->lastBlock().text().isEmpty() && doc->lastBlock().previous().text() == lines.back(),
          what + ": the last line is the last text appended");
    check(doc->blockCount() - 1 == expectedLines,
          what + QStringLiteral(": %1 lines held, %2 expected")
                     .arg(doc->blockCount() - 1)
                     .arg(expectedLines));
    check(!log.textCursor().hasSelection(), what + ": no selection");
    check(log.textCursor().position() == doc->characterCount() - 1, what + ": caret at the end");
    check(log.viewport()->rect().contains(log.cursorRect()), what + ": caret in view");
    check(newestLineInView(log), what + ": newest line in view");
}

// What the screen shows of the pane (after every incremental repaint and
// scroll) against a fresh rendering of it: any stale or shifted pixels differ.
bool screenMatchesRendering(QPlainTextEdit &log)
{
    QCoreApplication::processEvents();
    QWidget *viewport = log.viewport();
    const QPoint origin = viewport->mapTo(viewport->window(), QPoint(0, 0));
    const QImage onScreen = QGuiApplication::primaryScreen()
                                ->grabWindow(viewport->window()->winId(), origin.x(), origin.y(),
                                             viewport->width(), viewport->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage rendered = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const bool same = !onScreen.isNull() && onScreen == rendered;
    if (!same && qEnvironmentVariableIsSet("MBWIRE_BENCH_DUMP")) {
        onScreen.save(QStringLiteral("/tmp/onscreen-%1.png").arg(quintptr(&log)));
        rendered.save(QStringLiteral("/tmp/rendered-%1.png").arg(quintptr(&log)));
    }
    return same;
}

struct Panes {
    MainWindow *form;
    QPlainTextEdit *raw;
    PaintCounter productPaints;
    PaintCounter rawPaints;
};

// Appends every line once; returns lines per second. The pane starts empty.
double appendRun(Panes &panes, bool product, const QStringList &lines, bool paintEach)
{
    QPlainTextEdit &log = product ? *panes.form->trafficLog : *panes.raw;
    PaintCounter &paints = product ? panes.productPaints : panes.rawPaints;
    if (product)
        panes.form->onClearClicked();
    else
        log.clear();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    paints.paints = 0;

    QElapsedTimer clock;
    clock.start();
    for (const QString &line : lines) {
        if (product)
            appendLogLine(log, line);
        else
            log.appendPlainText(line);
        if (paintEach)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    const QString what = QStringLiteral("%1, %2 lines of %3, %4")
                             .arg(product ? "AppendLogLine" : "appendPlainText")
                             .arg(lines.size())
                             .arg(lines.front().size())
                             .arg(paintEach ? "painted" : "not painted");
    if (product) {
        checkProductLog(log, lines, int(lines.size()), what);
    } else {
        check(log.document()->lastBlock().text() == lines.back() &&
                  log.document()->blockCount() == lines.size(),
              what + ": every line appended");
    }
    if (paintEach) {
        check(paints.paints >= lines.size() * 9 / 10,
              what + QStringLiteral(": %1 paints").arg(paints.paints));
        check(screenMatchesRendering(log), what + ": the screen shows what the pane holds");
    }
    return double(lines.size()) / seconds;
}

// MBWIRE_BENCH_ONLY=<text> runs only the parts whose name contains it (for profiling).
bool selected(const QString &name)
{
    const QString only = qEnvironmentVariable("MBWIRE_BENCH_ONLY");
    return only.isEmpty() || name.contains(only);
}

void column(Panes &panes, const QString &name, const QStringList &lines, bool paintEach,
            int repeats)
{
    if (!selected(name))
        return;
    QList<double> product, raw, ratio;
    for (int r = 0; r < repeats; ++r) {
        // Alternate which goes first, so neither always meets a warmer cache.
        double p, q;
        if (r % 2 == 0) {
            p = appendRun(panes, true, lines, paintEach);
            q = appendRun(panes, false, lines, paintEach);
        } else {
            q = appendRun(panes, false, lines, paintEach);
            p = appendRun(panes, true, lines, paintEach);
        }
        product.append(p);
        raw.append(q);
        ratio.append(p / q);
        std::printf("  %s run %d: AppendLogLine %.0f lines/s, appendPlainText %.0f lines/s, "
                    "ratio %.3f\n",
                    qPrintable(name), r + 1, p, q, p / q);
        std::fflush(stdout);
    }
    const QString bench = QStringLiteral("1 log append");
    row(bench, name + ": AppendLogLine, lines/s", num(median(product), 0));
    row(bench, name + ": appendPlainText, lines/s", num(median(raw), 0));
    row(bench, name + ": ratio", num(median(ratio), 3), QStringLiteral(">= 0.8"),
        verdict(median(ratio) >= 0.8));
}

// The rate over the last tenth of `total` short lines against the first tenth.
void lateAgainstEarly(Panes &panes, const QStringList &pool, int total, bool paintEach, int repeats)
{
    const QString name = QStringLiteral("%1 x 40 ch, %2")
                             .arg(total)
                             .arg(paintEach ? QStringLiteral("painted (first and last tenth)")
                                            : QStringLiteral("not painted"));
    if (!selected(name))
        return;
    QPlainTextEdit &log = *panes.form->trafficLog;
    const int tenth = total / 10;
    QList<double> ratios, early, late;
    for (int r = 0; r < repeats; ++r) {
        panes.form->onClearClicked();
        QCoreApplication::processEvents();
        QStringList appended;
        double rates[2] = {0, 0};
        int n = 0;
        auto phase = [&](int count, bool timed, int slot) {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < count; ++i, ++n) {
                appendLogLine(log, pool[n % pool.size()]);
                if (timed ? paintEach : n % 1000 == 0)
                    QCoreApplication::processEvents();
            }
            QCoreApplication::processEvents();
            if (slot >= 0)
                rates[slot] = count / (double(clock.nsecsElapsed()) / 1e9);
        };
        phase(tenth, true, 0);
        phase(total - 2 * tenth, false, -1);
        phase(tenth, true, 1);
        appended.append(pool[(n - 1) % pool.size()]);
        const int capacity = log.document()->maximumBlockCount();
        const int held = capacity > 0 ? std::min(total, capacity - 1) : total;
        checkProductLog(log, appended, held, QStringLiteral("%1 short lines").arg(total));
        early.append(rates[0]);
        late.append(rates[1]);
        ratios.append(rates[1] / rates[0]);
        std::printf("  %d lines, %s, run %d: first tenth %.0f lines/s, last tenth %.0f lines/s, "
                    "ratio %.3f\n",
                    total, paintEach ? "painted" : "not painted", r + 1, rates[0], rates[1],
                    rates[1] / rates[0]);
        std::fflush(stdout);
    }
    const QString bench = QStringLiteral("1 log append");
    row(bench, name + ": first 10 %, lines/s", num(median(early), 0));
    row(bench, name + ": last 10 %, lines/s", num(median(late), 0));
    row(bench, name + ": last/first", num(median(ratios), 3), QStringLiteral(">= 0.8"),
        verdict(median(ratios) >= 0.8));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool brief = shortMode(argc, argv);
    const int repeats = brief ? 1
                        : qEnvironmentVariableIntValue("MBWIRE_BENCH_REPEATS") > 0
                            ? qEnvironmentVariableIntValue("MBWIRE_BENCH_REPEATS")
                            : 3;
    const int shortCount = brief ? 2000 : 100000;
    const int longCount = brief ? 100 : 5000;
    const int driftCount = brief ? 20000 : 500000;

    MainWindow form;
    form.move(0, 0);
    QWidget rawWindow;
    rawWindow.setWindowTitle(QStringLiteral("appendPlainText reference"));
    rawWindow.setFont(form.font());
    rawWindow.resize(form.size());
    rawWindow.move(0, form.height() + 40);
    auto *raw = new QPlainTextEdit(&rawWindow);
    SetupTrafficLog(*raw);
    raw->setFont(form.trafficLog->font());
    raw->setGeometry(form.trafficLog->geometry());
    raw->setPlainText(logHelpText());
    showAndWait(form);
    showAndWait(rawWindow);

    Panes panes{&form, raw, {}, {}};
    form.trafficLog->viewport()->installEventFilter(&panes.productPaints);
    raw->viewport()->installEventFilter(&panes.rawPaints);

    std::printf("platform %s, pane %dx%d, font %s %.1fpt, %d repeats%s\n",
                qPrintable(QGuiApplication::platformName()), form.trafficLog->width(),
                form.trafficLog->height(), qPrintable(form.trafficLog->font().family()),
                form.trafficLog->font().pointSizeF(), repeats, brief ? " (short mode)" : "");
    std::fflush(stdout);

    const QStringList shortLines = makeLines(shortCount, 40, QStringLiteral("-Receive-  "));
    const QStringList longLines = makeLines(longCount, 3000, QString());

    column(panes, QStringLiteral("%1 x 40 ch, painted").arg(shortCount), shortLines, true, repeats);
    column(panes, QStringLiteral("%1 x 40 ch, not painted").arg(shortCount), shortLines, false,
           repeats);
    column(panes, QStringLiteral("%1 x 3000 ch, painted").arg(longCount), longLines, true, repeats);
    column(panes, QStringLiteral("%1 x 3000 ch, not painted").arg(longCount), longLines, false,
           repeats);
    lateAgainstEarly(panes, shortLines, driftCount, true, repeats);
    lateAgainstEarly(panes, shortLines, driftCount, false, repeats);

    // Clear still empties the log, whatever it held.
    form.onClearClicked();
    check(form.trafficLog->toPlainText().isEmpty(), QStringLiteral("Clear empties the log"));
    return exitCode();
}
