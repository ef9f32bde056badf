// SPDX-License-Identifier: MIT
// Input far beyond the usual, in the real window's log ("bad input" in the
// table).
//
// Each case is timed, with the longest gap between two passes of the event
// loop (a 0 ms timer) while it runs and its paints follow, and checked: no
// line lost, none changed.
//   - a paste (Ctrl+V) of 100 MB of cycle lines, and of one 100 MB line, then
//     a keystroke at the end of that line;
//   - a Send of a frame of 1000 tokens of 1000 characters each (leading
//     zeros), which logs a send line of a megabyte;
//   - 10 000 chunks of 1000 bytes received one after another, each an
//     "OnRead" line and a line of 3 011 characters, painted as they come;
//   - Select All then Copy on a log of more characters than a copy takes
//     (refused with a message).
// The same work on the baseline, the QPlainTextEdit log the program had
// before (set up and appended to as it was), on an identical pane, where it
// can be done.
//
// --short: a few megabytes and a few chunks, and a small copy limit; checks
// only.

#include "baseline/plain_text_log.h"
#include "bench_support.h"
#include "cycle_lines.h"

#include "log/view/log_view.h"
#include "support/window_driver.h"
#include "ui/log_prefixes.h"
#include "ui/main_window.h"
#include "ui/traffic_log.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <cstdio>
#include <random>

using namespace bench;

namespace {
const QString kBench = QStringLiteral("bad input");

QString mbLabel(qsizetype bytes)
{
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6);
}

void stallRows(const QString &who, const QString &what, const Stall &stall)
{
    row(kBench, who + QStringLiteral(": ") + what + QStringLiteral(", ms"),
        num(stall.operationMs, 1));
    row(kBench, who + QStringLiteral(": ") + what + QStringLiteral(", longest loop gap, ms"),
        num(stall.longestGapMs, 1));
    row(kBench,
        who + QStringLiteral(": ") + what +
            QStringLiteral(", the window's processor time in that gap, ms"),
        num(stall.longestGapCpuMs, 1));
    std::printf("  %s: %s: %.1f ms, longest loop gap %.1f ms (processor %.1f ms)\n",
                qPrintable(who), qPrintable(what), stall.operationMs, stall.longestGapMs,
                stall.longestGapCpuMs);
    std::fflush(stdout);
}

// Cycle lines up to about `bytes` characters, whole lines, each ending in a line break.
QString cycleText(qsizetype bytes, qsizetype *lineCount)
{
    QString text;
    text.reserve(bytes + 64);
    qsizetype lines = 0;
    while (text.size() < bytes) {
        text += kCycleLines[lines % 3];
        text += QLatin1Char('\n');
        ++lines;
    }
    *lineCount = lines;
    return text;
}

void focusPane(QWidget *pane)
{
    pane->activateWindow();
    pane->setFocus();
    check(QTest::qWaitForWindowActive(pane->window(), 5000),
          QStringLiteral("the window is active"));
    letEventsRun(50);
}

// Pastes the clipboard into a pane with Ctrl+V, and reports how long that
// held the event loop.
void timedPaste(QWidget *pane, const QString &who, const QString &what)
{
    focusPane(pane);
    stallRows(who, what,
              measureStall([&] { QTest::keyClick(pane, Qt::Key_V, Qt::ControlModifier); }));
}

void pasteCases(MainWindow &form, QPlainTextEdit &plain, bool brief)
{
    LogView &log = *form.trafficLog;
    const qsizetype size = brief ? 3000000 : 100000000;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Each paste goes into a log that holds one line.
    auto pasteIntoView = [&](const QString &what) {
        form.onClearClicked();
        appendLogLine(log, QStringLiteral("OnConnect"));
        timedPaste(&log, QStringLiteral("LogView"), what);
    };
    auto pasteIntoPlain = [&](const QString &what) {
        plain.clear();
        baseline::appendLogLine(plain, QStringLiteral("OnConnect"));
        timedPaste(&plain, QStringLiteral("QPlainTextEdit"), what);
    };

    // Lines.
    qsizetype pastedLines = 0;
    clipboard->setText(cycleText(size, &pastedLines));
    for (int who = 0; who < 2; ++who) {
        const QString what =
            QStringLiteral("paste of %1 of lines (%2 lines)").arg(mbLabel(size)).arg(pastedLines);
        if (who == 0) {
            pasteIntoView(what);
            check(log.lineCount() == pastedLines + 2,
                  QStringLiteral("LogView: the paste added %1 lines (%2 expected)")
                      .arg(log.lineCount() - 2)
                      .arg(pastedLines));
            std::mt19937_64 random(7);
            bool same = log.lineText(LineIndex(0)) == QLatin1String("OnConnect");
            for (int i = 0; i < 1000; ++i) {
                const qsizetype line = qsizetype(random() % std::uint64_t(pastedLines));
                same = same && log.lineText(LineIndex(line + 1)) == kCycleLines[line % 3];
            }
            check(same, QStringLiteral("LogView: the pasted lines read back as pasted"));
        } else {
            pasteIntoPlain(what);
            std::printf("  QPlainTextEdit: %d lines held after the paste\n",
                        baseline::heldLines(plain));
            plain.clear();
        }
    }

    // One line: today's log at the full size; the old one lays a line out
    // whole and takes time that grows with the square of its length, so it
    // gets smaller lines.
    auto oneLine = [](qsizetype bytes) {
        QString line(bytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes; ++i)
            line[i] = QLatin1Char(char('A' + i % 26));
        return line;
    };
    clipboard->setText(oneLine(size));
    {
        pasteIntoView(QStringLiteral("paste of one line of %1").arg(mbLabel(size)));
        {
            // Let go before the keystroke, which would otherwise change a copy.
            const LogLine pasted = log.store().line(LineIndex(1));
            check(log.lineCount() == 2 && qsizetype(pasted.size()) == size &&
                      pasted.substr(0, 3) == "ABC" &&
                      pasted[std::size_t(size - 1)] == char('A' + (size - 1) % 26),
                  QStringLiteral("LogView: the pasted line is whole"));
        }
        const Stall key = measureStall([&] { QTest::keyClick(&log, Qt::Key_Z); });
        stallRows(QStringLiteral("LogView"), QStringLiteral("a keystroke at the end of that line"),
                  key);
        check(qsizetype(log.store().line(LineIndex(1)).size()) == size + 1 &&
                  log.store().line(LineIndex(1)).back() == 'z',
              QStringLiteral("LogView: the keystroke went to the end of the long line"));
        form.onClearClicked();
    }
    const QList<qsizetype> plainSizes =
        brief ? QList<qsizetype>{30000} : QList<qsizetype>{100000, 300000};
    for (qsizetype bytes : plainSizes) {
        clipboard->setText(oneLine(bytes));
        pasteIntoPlain(QStringLiteral("paste of one line of %1").arg(mbLabel(bytes)));
        check(plain.document()->findBlockByNumber(1).length() == bytes + 1,
              QStringLiteral("QPlainTextEdit: the pasted line is whole"));
        plain.clear();
    }
    clipboard->clear();
    letEventsRun(100);
}

void longFrameCase(WindowDriver &ui, QPlainTextEdit &plain)
{
    MainWindow &form = ui.window();
    // 1000 tokens of 1000 characters: leading zeros, then the byte.
    QStringList tokens;
    for (int i = 0; i < 1000; ++i)
        tokens.append(QStringLiteral("0x") + QString(996, QLatin1Char('0')) +
                      QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper());
    const QString frame = tokens.join(QLatin1Char(' '));
    const QString sendLine = QStringLiteral("-Send-       ") + frame;
    const QString what =
        QStringLiteral("Send of 1000 tokens of 1000 characters (a line of %1 characters)")
            .arg(sendLine.size());

    // A peer that takes whatever is sent and counts it.
    std::atomic<long> received{0};
    ThreadPeer sink([&received](RawSocket socket) {
        char buffer[4096];
        qint64 n = 0;
        while ((n = receiveRaw(socket, buffer, sizeof buffer)) > 0)
            received += n;
    });
    form.onClearClicked();
    check(ui.connectTo(sink.port()), QStringLiteral("the client connects"));
    form.frameEdit->setText(frame);
    letEventsRun(50);
    const Stall stall = measureStall([&] { QTest::mouseClick(form.sendButton, Qt::LeftButton); });
    stallRows(QStringLiteral("LogView"), what, stall);
    LogView &log = *form.trafficLog;
    check(log.lineText(log.lastLine() - 1) == sendLine,
          QStringLiteral("LogView: the send line holds the frame as typed"));
    check(waitUntil([&] { return received >= 1000; }, 5000),
          QStringLiteral("the peer received the 1000 bytes"));
    QTest::mouseClick(form.disconnectButton, Qt::LeftButton);
    waitUntil([&] { return ui.status() == QLatin1String("Disconnected"); }, 5000);
    form.frameEdit->clear();
    form.onClearClicked();

    // The old log: the same line appended as the send handler did.
    plain.clear();
    letEventsRun(50);
    const Stall old = measureStall([&] { baseline::appendLogLine(plain, sendLine); });
    stallRows(QStringLiteral("QPlainTextEdit"), QStringLiteral("the same send line appended"), old);
    check(plain.document()->lastBlock().previous().text() == sendLine,
          QStringLiteral("QPlainTextEdit: the send line holds the frame"));
    plain.clear();
}

void chunksCase(MainWindow &form, QPlainTextEdit &plain, int chunks)
{
    std::vector<std::uint8_t> bytes(std::size_t(chunks) * 1000);
    std::uint32_t state = 99;
    for (auto &b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = std::uint8_t(state >> 24);
    }
    const QString what =
        QStringLiteral("%1 chunks of 1000 bytes, painted as they come").arg(chunks);
    for (int side = 0; side < 2; ++side) {
        const bool view = side == 0;
        if (view)
            form.onClearClicked();
        else
            plain.clear();
        letEventsRun(50);
        LoopGapMeter gaps;
        gaps.start();
        const std::int64_t start = nowNs();
        for (int i = 0; i < chunks; ++i) {
            const std::uint8_t *chunk = bytes.data() + std::size_t(i) * 1000;
            if (view) {
                appendLogLine(*form.trafficLog, QStringLiteral("OnRead"));
                appendHexDumpLine(*form.trafficLog,
                                  std::string_view(kReceivePrefix.data(), kReceivePrefix.size()),
                                  chunk, 1000);
            } else {
                baseline::appendLogLine(plain, QStringLiteral("OnRead"));
                baseline::appendHexDumpLine(plain, kReceivePrefix, chunk, 1000);
            }
            QCoreApplication::processEvents();
        }
        const double ms = double(nowNs() - start) / 1e6;
        letEventsRun(50);
        gaps.stop();
        const QString who = view ? QStringLiteral("LogView") : QStringLiteral("QPlainTextEdit");
        stallRows(who, what, Stall{ms, gaps.longestGapMs(), gaps.longestGapCpuMs()});
        // Every byte once and in order.
        QByteArray logged;
        int lines = 0;
        if (view) {
            LogView &log = *form.trafficLog;
            lines = int(log.lineCount() - 1);
            for (qint64 l = 1; l < log.lineCount(); l += 2)
                logged += QByteArray::fromHex(
                    log.lineText(LineIndex(l)).mid(kReceivePrefix.size()).toLatin1());
        } else {
            lines = baseline::heldLines(plain);
            QTextBlock b = plain.document()->firstBlock().next();
            for (; b.isValid(); b = b.next().next())
                logged += QByteArray::fromHex(b.text().mid(kReceivePrefix.size()).toLatin1());
        }
        check(lines == 2 * chunks && logged.size() == qsizetype(bytes.size()) &&
                  std::equal(bytes.begin(), bytes.end(),
                             reinterpret_cast<const std::uint8_t *>(logged.constData())),
              who + QStringLiteral(": every byte logged once and in order"));
    }
    form.onClearClicked();
    plain.clear();
}

void copyCase(MainWindow &form, bool brief)
{
    LogView &log = *form.trafficLog;
    const long lines = brief ? 30000 : 2 * 3 * 100 * 3600; // two hours of the cycle
    form.onClearClicked();
    for (long i = 0; i < lines; ++i) {
        appendLogLine(log, kCycleLines[i % 3]);
        if (i % 300 == 299)
            QCoreApplication::processEvents();
    }
    if (brief)
        log.setCopyLimit(100000);
    letEventsRun(100);
    focusPane(&log);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
    letEventsRun(50);
    const std::int64_t units = log.store().utf16Length();
    const Stall stall =
        measureStall([&] { QTest::keyClick(&log, Qt::Key_C, Qt::ControlModifier); });
    stallRows(QStringLiteral("LogView"),
              QStringLiteral("Select All then Copy of %1 lines, %2 characters: refused")
                  .arg(lines)
                  .arg(units),
              stall);
    check(closeCopyRefusal(log), QStringLiteral("the refusal is shown"));
    check(QGuiApplication::clipboard()->text() == QLatin1String("before"),
          QStringLiteral("the refused Copy leaves the clipboard as it was"));
    log.setCopyLimit(LogView::kMaxCopyUnits);
    form.onClearClicked();
}
} // namespace

int main(int argc, char **argv)
{
    const Application app(argc, argv);
    const bool brief = app.brief;
    WindowDriver ui;
    MainWindow &form = ui.window();
    baseline::PlainTextLogWindow plainWindow(form);
    showOneAboveTheOther(form, plainWindow);
    app.printSetup();

    if (selected(QStringLiteral("paste")))
        pasteCases(form, *plainWindow.log, brief);
    if (selected(QStringLiteral("send")))
        longFrameCase(ui, *plainWindow.log);
    if (selected(QStringLiteral("chunks")))
        chunksCase(form, *plainWindow.log, brief ? 200 : 10000);
    if (selected(QStringLiteral("copy")))
        copyCase(form, brief);
    return exitCode();
}
