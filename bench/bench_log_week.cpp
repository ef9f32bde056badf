// SPDX-License-Identifier: MIT
// A week of a 10 ms cycle in the traffic log (scripts/bench.sh --week).
//
// The lines of seven days of a 10 ms cycle with a device that answers
// (181 440 000 lines) go into the real window's log as the window writes
// them, as fast as they come, with a pass of the event loop every simulated
// second (300 lines). Reported: the rate of the appends, the resident memory
// of the whole program, and checked: every line is kept, lines at random
// places are the ones appended there. Then, on that log, with real key and
// mouse events, the longest gap between two passes of the event loop (a 0 ms
// timer) during: keystrokes in the middle of the log, Ctrl+Home, a drag of the
// scroll bar's handle to the top with the mouse, the scroll bar's handle held
// down and moved from the end to the top and back in small steps as a hand
// moves it, the pane made wider and narrower again many times, Select All
// then Copy (refused with a message: it is far more than can be copied), and
// Clear.
//
// --baseline does the same on the baseline, the QPlainTextEdit log that the
// program had before, filled to its capacity (500 000 lines, 28 minutes of
// the cycle; it cannot hold more), in a process of its own.
//
// --short: a simulated week of 3 000 lines an hour, fewer steps of the handle
// and the width, and a small copy limit so that the refusal is exercised;
// checks only.

#include "baseline/plain_text_log.h"
#include "bench_support.h"
#include "cycle_lines.h"

#include "log/view/log_view.h"
#include "support/scroll_bar_parts.h"
#include "ui/main_window.h"
#include "ui/traffic_log.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <cstdio>

using namespace bench;

namespace {
const QString &kSend = kCycleLines[0];
const QString &kOnRead = kCycleLines[1];
const QString kBench = QStringLiteral("a week of a 10 ms cycle");
const QString kBadInput = QStringLiteral("bad input");

// What the operations need of either log.
struct Subject {
    QString name;
    QAbstractScrollArea *pane = nullptr;
    long lines = 0;
    std::function<void(long line, int column)> placeCaret;
    std::function<QString(long line)> lineText;
    std::function<bool()> caretAtStart;
    std::function<bool()> showsFirstLine;
    // The caret stands at the end of the text and is on screen.
    std::function<bool()> showsEnd;
    // Whether the view keeps following the end while the pane changes size
    // (the old log keeps its top line instead).
    bool followsEnd = false;
    std::function<void()> clear;
    std::function<bool()> isEmpty;
    // After Copy: whether the refusal's message is on screen (closing it),
    // or else the characters the clipboard took.
    std::function<bool()> takeRefusal;
};

void stallRow(const Subject &s, const QString &what, const Stall &stall, bool goal)
{
    const QString figure = s.name + QStringLiteral(": ") + what;
    if (goal)
        row(kBench, figure + QStringLiteral(", longest loop gap, ms"), num(stall.longestGapMs, 1),
            QStringLiteral("<= 16"), verdict(stall.longestGapMs <= 16));
    else
        row(kBench, figure + QStringLiteral(", longest loop gap, ms"), num(stall.longestGapMs, 1));
    row(kBench, figure + QStringLiteral(", the window's processor time in that gap, ms"),
        num(stall.longestGapCpuMs, 1));
    std::printf("  %s: %s: the operation %.2f ms, longest loop gap %.2f ms (processor %.2f ms)\n",
                qPrintable(s.name), qPrintable(what), stall.operationMs, stall.longestGapMs,
                stall.longestGapCpuMs);
    std::fflush(stdout);
}

// Of several operations: the longest of each, the processor time with its gap.
Stall worse(const Stall &a, const Stall &b)
{
    Stall w = a.longestGapMs >= b.longestGapMs ? a : b;
    w.operationMs = std::max(a.operationMs, b.operationMs);
    return w;
}

void sendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void key(QWidget *widget, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(widget, k, modifiers);
}

// The scroll bar's handle held down and moved in `steps` small steps, as a
// hand moves it, with the event loop run between them (every frame of a
// hand's move), then let go: from the end to the top, then back to the end.
void dragHandle(Subject &s, bool goals, bool brief)
{
    QScrollBar *bar = s.pane->verticalScrollBar();
    key(s.pane, Qt::Key_End, Qt::ControlModifier);
    letEventsRun(100);
    check(s.showsEnd(), s.name + QStringLiteral(": Ctrl+End shows the end"));
    const int steps = brief ? 20 : 200;
    const int stepMs = brief ? 2 : 10;
    // Each step's place as a share of the bar's range at that moment: the
    // range may change while the view lays rows out.
    auto drag = [&](bool up) {
        return measureStall([&] {
            bar->setSliderDown(true);
            for (int i = 1; i <= steps; ++i) {
                const int share = up ? steps - i : i;
                bar->setSliderPosition(int(qint64(bar->maximum()) * share / steps));
                letEventsRun(stepMs);
            }
            bar->setSliderDown(false);
        });
    };
    const QString what =
        QStringLiteral("the scroll bar's handle held and moved in %1 steps ").arg(steps);
    const Stall up = drag(true);
    check(bar->value() == 0 && s.showsFirstLine(),
          s.name + QStringLiteral(": the handle dragged to the top shows the first line (value %1)")
                       .arg(bar->value()));
    stallRow(s, what + QStringLiteral("from the end to the top"), up, goals);
    const Stall down = drag(false);
    check(bar->value() == bar->maximum() && s.showsEnd(),
          s.name + QStringLiteral(": the handle dragged back to the bottom shows the end (value %1 "
                                  "of %2)")
                       .arg(bar->value())
                       .arg(bar->maximum()));
    stallRow(s, what + QStringLiteral("from the top back to the end"), down, goals);
}

// The pane made wider in `steps` steps and narrower again, with the event
// loop run between them, as a hand drags the edge of a window. The window
// mbwire shows places its controls at fixed places, so the window and the
// log in it grow by the same width, as a layout would make them; every line
// wraps anew at each width.
void resizePane(Subject &s, bool goals, bool brief)
{
    QWidget *pane = s.pane;
    QWidget *window = pane->window();
    // The log following its end, as it does while lines arrive.
    key(pane, Qt::Key_End, Qt::ControlModifier);
    letEventsRun(100);
    const QSize paneSize = pane->size();
    const QSize windowSize = window->size();
    const int steps = brief ? 10 : 100;
    const int stepPx = 3;
    const int stepMs = brief ? 2 : 10;
    const Stall stall = measureStall([&] {
        for (int i = 1; i <= 2 * steps; ++i) {
            const int wider = stepPx * (i <= steps ? i : 2 * steps - i);
            window->resize(windowSize.width() + wider, windowSize.height());
            pane->resize(paneSize.width() + wider, paneSize.height());
            letEventsRun(stepMs);
        }
    });
    check(pane->size() == paneSize,
          s.name + QStringLiteral(": the pane is back at its width (%1 of %2)")
                       .arg(pane->width())
                       .arg(paneSize.width()));
    if (s.followsEnd)
        check(s.showsEnd(), s.name + QStringLiteral(": the end is still shown after the resizes"));
    check(screenMatchesRendering(s.pane->viewport()),
          s.name + QStringLiteral(": after the resizes the screen shows what the pane holds"));
    stallRow(s,
             QStringLiteral("the pane %1 px wider and back in %2 resizes")
                 .arg(stepPx * steps)
                 .arg(2 * steps),
             stall, goals);
}

// The operations of a week's log, each with its longest loop gap.
void operations(Subject &s, bool goals, bool brief)
{
    QWidget *pane = s.pane;
    pane->activateWindow();
    pane->setFocus();
    check(QTest::qWaitForWindowActive(pane->window(), 5000),
          s.name + QStringLiteral(": the window is active"));
    letEventsRun(100);

    // Keystrokes in the middle: ten characters typed, then taken back.
    const long middle = s.lines / 2 - (s.lines / 2) % 3; // a send line
    s.placeCaret(middle, 13);
    letEventsRun(100);
    const QString typed = QStringLiteral("0123456789");
    Stall typing, erasing;
    for (QChar c : typed) {
        const Stall one =
            measureStall([&] { QTest::keyClick(pane, c.toLatin1(), Qt::NoModifier); }, 30);
        typing = worse(typing, one);
    }
    check(s.lineText(middle) == kSend.left(13) + typed + kSend.mid(13),
          s.name + QStringLiteral(": the keystrokes went into the middle line"));
    for (int i = 0; i < typed.size(); ++i) {
        const Stall one = measureStall([&] { key(pane, Qt::Key_Backspace); }, 30);
        erasing = worse(erasing, one);
    }
    check(s.lineText(middle) == kSend && s.lineText(middle + 1) == kOnRead,
          s.name + QStringLiteral(": Backspace took the keystrokes back"));
    stallRow(s, QStringLiteral("10 keystrokes in the middle line"), typing, goals);
    stallRow(s, QStringLiteral("10 Backspaces there"), erasing, false);

    // Ctrl+End, then Ctrl+Home.
    stallRow(s, QStringLiteral("Ctrl+End"),
             measureStall([&] { key(pane, Qt::Key_End, Qt::ControlModifier); }), false);
    const Stall home = measureStall([&] { key(pane, Qt::Key_Home, Qt::ControlModifier); });
    check(s.caretAtStart() && s.showsFirstLine(),
          s.name + QStringLiteral(": Ctrl+Home shows the first line with the caret on it"));
    stallRow(s, QStringLiteral("Ctrl+Home"), home, goals);

    // Back to the end, then the scroll bar's handle dragged to the top, a
    // move every 10 ms as a hand would.
    key(pane, Qt::Key_End, Qt::ControlModifier);
    letEventsRun(100);
    QScrollBar *bar = s.pane->verticalScrollBar();
    check(bar->value() >= bar->maximum() - bar->pageStep(),
          s.name + QStringLiteral(": Ctrl+End goes to the end"));
    const QRect handle = scrollBarPart(bar, QStyle::SC_ScrollBarSlider);
    const QPoint grab = handle.center();
    const int steps = 20;
    const Stall drag = measureStall([&] {
        sendMouse(bar, QEvent::MouseButtonPress, grab, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i) {
            letEventsRun(10);
            // The last move goes past the top, as a hand would.
            const int y = grab.y() - (grab.y() + 10) * i / steps;
            sendMouse(bar, QEvent::MouseMove, QPoint(grab.x(), y), Qt::LeftButton);
        }
        letEventsRun(10);
        sendMouse(bar, QEvent::MouseButtonRelease, QPoint(grab.x(), -10), Qt::NoButton);
    });
    check(bar->value() == 0 && s.showsFirstLine(),
          s.name + QStringLiteral(": the scroll bar dragged to the top shows the first line (value "
                                  "%1)")
                       .arg(bar->value()));
    stallRow(s, QStringLiteral("drag of the scroll bar to the top"), drag, goals);

    dragHandle(s, goals, brief);
    resizePane(s, goals, brief);

    // Select All then Copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    key(pane, Qt::Key_A, Qt::ControlModifier);
    letEventsRun(50);
    const Stall copy = measureStall([&] { key(pane, Qt::Key_C, Qt::ControlModifier); });
    const bool refused = s.takeRefusal();
    std::printf("  %s: Select All then Copy: %s in %.2f ms, longest loop gap %.2f ms (processor "
                "%.2f ms)\n",
                qPrintable(s.name), refused ? "refused" : "copied", copy.operationMs,
                copy.longestGapMs, copy.longestGapCpuMs);
    const QString what = s.name + (refused ? QStringLiteral(": Select All then Copy, refused")
                                           : QStringLiteral(": Select All then Copy"));
    row(kBadInput, what + QStringLiteral(", the Copy key, ms"), num(copy.operationMs, 1));
    row(kBadInput, what + QStringLiteral(", longest loop gap, ms"), num(copy.longestGapMs, 1));
    row(kBadInput, what + QStringLiteral(", the window's processor time in that gap, ms"),
        num(copy.longestGapCpuMs, 1));

    // Clear.
    const long beforeKb = rssKb();
    const Stall clear = measureStall([&] { s.clear(); }, 200);
    check(s.isEmpty(), s.name + QStringLiteral(": Clear empties the log"));
    stallRow(s, QStringLiteral("Clear"), clear, goals);
    letEventsRun(300);
    row(kBench,
        s.name +
            QStringLiteral(": resident after Clear, MB (before %1)").arg(mb(beforeKb), 0, 'f', 0),
        num(mb(rssKb()), 0));
}

int runLogView(const Application &app)
{
    MainWindow form;
    showAndWait(form);
    LogView &log = *form.trafficLog;
    const long perHour = app.brief ? 3000 : kLinesPerHour;
    const long total = 7 * 24 * perHour;
    app.printSetup(QStringLiteral("LogView, %1 lines").arg(total));
    form.onClearClicked();
    letEventsRun(50);
    const std::int64_t start = nowNs();
    for (long i = 0; i < total; ++i) {
        appendCycleLine(log, i);
        if (i % 300 == 299)
            QCoreApplication::processEvents();
        if ((i + 1) % (perHour * 24) == 0) {
            std::printf("  day %ld: %ld lines, resident %.0f MB, store %.1f MiB, %.0f s so far\n",
                        (i + 1) / (perHour * 24), i + 1, mb(rssKb()),
                        double(log.store().memoryUsed()) / 1048576.0,
                        double(nowNs() - start) / 1e9);
            std::fflush(stdout);
        }
    }
    const double seconds = double(nowNs() - start) / 1e9;
    letEventsRun(200);
    const long endKb = rssKb();
    row(kBench, QStringLiteral("LogView: lines appended (7 days), a loop pass every 300"),
        QString::number(total));
    row(kBench, QStringLiteral("LogView: lines kept"), QString::number(log.lineCount() - 1),
        QStringLiteral("all"), verdict(log.lineCount() - 1 == total));
    row(kBench, QStringLiteral("LogView: resident memory of the program at the end, MB"),
        num(mb(endKb), 0), QStringLiteral("<= 512"), verdict(mb(endKb) <= 512));
    row(kBench, QStringLiteral("LogView: peak resident, MB"), num(mb(peakRssKb()), 0));
    row(kBench, QStringLiteral("LogView: memory of the store, MiB"),
        num(double(log.store().memoryUsed()) / 1048576.0, 1));
    const double rate = double(total) / seconds;
    row(kBench, QStringLiteral("LogView: lines/s, a loop pass every 300"), num(rate, 0),
        QStringLiteral(">= 100000"), verdict(rate >= 100000));

    checkCycleLinesKept(log, total);
    checkLogEnd(log, kCycleLines[(total - 1) % 3], total, QStringLiteral("a week"));

    if (app.brief)
        log.setCopyLimit(1 << 20);
    Subject s;
    s.name = QStringLiteral("LogView");
    s.pane = &log;
    s.followsEnd = true;
    s.lines = total;
    s.placeCaret = [&](long line, int column) {
        log.setCaret(LogPosition{LineIndex(line), ByteColumn(column)});
        log.ensureVisible(log.caret());
    };
    s.lineText = [&](long line) { return log.lineText(LineIndex(line)); };
    s.caretAtStart = [&] { return log.caret() == LogPosition{} && !log.hasSelection(); };
    s.showsFirstLine = [&] {
        return log.verticalScrollBar()->value() == 0 &&
               log.positionAt(QPointF(8, 8)).line == LineIndex(0);
    };
    s.showsEnd = [&] {
        const QRect caret = log.caretRect();
        return log.caret() == log.endPosition() && !caret.isEmpty() &&
               log.viewport()->rect().contains(caret);
    };
    s.clear = [&] { QTest::mouseClick(form.clearButton, Qt::LeftButton); };
    s.isEmpty = [&] { return log.lineCount() == 1 && log.lineText(LineIndex(0)).isEmpty(); };
    s.takeRefusal = [&] {
        letEventsRun(50);
        const bool shown = closeCopyRefusal(log);
        check(shown, QStringLiteral("LogView: Copy of a week's log is refused with a message"));
        check(QGuiApplication::clipboard()->text() == QLatin1String("before"),
              QStringLiteral("LogView: the refused Copy leaves the clipboard as it was"));
        return shown;
    };
    operations(s, true, app.brief);
    return exitCode();
}

int runPlainText(const Application &app)
{
    MainWindow form;
    baseline::PlainTextLogWindow window(form);
    showAndWait(window);
    QPlainTextEdit &log = *window.log;
    const long total = app.brief ? 20000 : baseline::kLogCapacityLines;
    app.printSetup(QStringLiteral("QPlainTextEdit, %1 lines (its capacity)").arg(total));
    log.clear();
    for (long i = 0; i < total; ++i) {
        baseline::appendLogLine(log, kCycleLines[i % 3]);
        if (i % 300 == 299)
            QCoreApplication::processEvents();
    }
    letEventsRun(200);
    row(kBench, QStringLiteral("QPlainTextEdit: lines held for the operations"),
        QString::number(baseline::heldLines(log)));
    row(kBench, QStringLiteral("QPlainTextEdit: resident memory of the program, MB"),
        num(mb(rssKb()), 0));

    Subject s;
    s.name = QStringLiteral("QPlainTextEdit");
    s.pane = &log;
    s.lines = baseline::heldLines(log);
    s.placeCaret = [&](long line, int column) {
        QTextCursor cursor(log.document()->findBlockByNumber(int(line)));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        log.setTextCursor(cursor);
        log.ensureCursorVisible();
    };
    s.lineText = [&](long line) { return log.document()->findBlockByNumber(int(line)).text(); };
    s.caretAtStart = [&] {
        return log.textCursor().position() == 0 && !log.textCursor().hasSelection();
    };
    s.showsFirstLine = [&] {
        return log.verticalScrollBar()->value() == 0 &&
               log.cursorForPosition(QPoint(8, 8)).blockNumber() == 0;
    };
    s.showsEnd = [&] {
        return log.textCursor().atEnd() && log.viewport()->rect().contains(log.cursorRect());
    };
    // The window's Clear button did this.
    s.clear = [&] { log.clear(); };
    s.isEmpty = [&] { return log.document()->isEmpty(); };
    s.takeRefusal = [&] {
        const QString copied = QGuiApplication::clipboard()->text();
        std::printf("  QPlainTextEdit: the clipboard took %lld characters\n",
                    static_cast<long long>(copied.size()));
        check(copied.size() >= log.document()->characterCount() - 1,
              QStringLiteral("QPlainTextEdit: Copy takes the whole log"));
        return false;
    };
    operations(s, false, app.brief);
    return exitCode();
}
} // namespace

int main(int argc, char **argv)
{
    const Application app(argc, argv);
    return hasArg(argc, argv, "--baseline") ? runPlainText(app) : runLogView(app);
}
