// SPDX-License-Identifier: MIT
// A device floods the client ("receive flood" in the table).
//
// A peer on 127.0.0.1 (its own thread, blocking socket) writes 10 MB in
// 1 000-byte writes to a client once it is connected. Timed from the peer's
// first write until the last byte has been logged; then the log must hold
// every byte exactly once, in order. While the flood runs, a 0 ms timer
// measures the longest gap between two passes of the event loop, and a
// second thread's stamped events how long input would wait.
//
// Today's log: the real window's client, connected with the real Connect
// click (the tests' window driver). Against it, the baseline: the
// QPlainTextEdit log it replaced, written by the same client socket class
// with the read handler the window had then (baseline/plain_text_client.h),
// on an identical pane. The two alternate which goes first.
// MBWIRE_BENCH_ONLY=LogView leaves the baseline out (under Wine it takes
// minutes a run).

#include "baseline/plain_text_client.h"
#include "baseline/plain_text_log.h"
#include "bench_support.h"

#include "log/view/log_view.h"
#include "net/client_socket.h"
#include "support/window_driver.h"
#include "ui/log_prefixes.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

using namespace bench;

namespace {

constexpr int kChunk = 1000;

// The flood's bytes: a pseudo-random sequence, so that a lost, repeated or
// reordered chunk cannot go unnoticed.
std::vector<std::uint8_t> floodBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 0x12345678u;
    for (auto &b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = std::uint8_t(state >> 24);
    }
    return bytes;
}

struct FloodResult {
    double seconds = 0;
    double longestLoopGapMs = 0;
    double longestLoopGapCpuMs = 0;
    double longestInputWaitMs = 0;
    // Reads logged, and read notifications that took them (LogView only).
    int reads = 0;
    int notifications = 0;
};

// Checks what a log holds after the flood: the connection's events, then an
// "OnRead" line and a receive line for each read, holding every byte once
// and in order. Returns the number of reads.
int checkFloodLog(const QStringList &lines, const std::vector<std::uint8_t> &bytes,
                  const QString &who)
{
    check(lines.size() >= 3 && lines[0] == QLatin1String("OnConnecting") &&
              lines[1] == QLatin1String("OnConnect") && lines[2] == QLatin1String("OnWrite"),
          who + QStringLiteral(": the log starts with the connection's events (nothing gave way)"));
    QByteArray received;
    received.reserve(qsizetype(bytes.size()));
    int reads = 0;
    bool pairs = true;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        if (!lines[i].startsWith(kReceivePrefix))
            continue;
        ++reads;
        pairs = pairs && lines[i - 1] == QLatin1String("OnRead");
        received += QByteArray::fromHex(lines[i].mid(kReceivePrefix.size()).toLatin1());
    }
    check(pairs, who + QStringLiteral(": each receive line follows an OnRead line"));
    check(received.size() == qsizetype(bytes.size()) &&
              std::equal(bytes.begin(), bytes.end(),
                         reinterpret_cast<const std::uint8_t *>(received.constData())),
          who + QStringLiteral(": the log holds every byte exactly once, in order (%1 of %2 bytes)")
                    .arg(received.size())
                    .arg(bytes.size()));
    std::printf("    %s: %d reads, %.1f bytes per read\n", qPrintable(who), reads,
                double(received.size()) / std::max(reads, 1));
    return reads;
}

// Counts the bytes in receive lines as they are logged.
std::size_t loggedBytes(QStringView line)
{
    if (line.size() < kReceivePrefix.size() || !line.startsWith(kReceivePrefix))
        return 0;
    return std::size_t(line.size() - kReceivePrefix.size()) / 3;
}

std::size_t loggedBytes(std::string_view line)
{
    const std::string_view prefix(kReceivePrefix.data(), std::size_t(kReceivePrefix.size()));
    if (line.substr(0, prefix.size()) != prefix)
        return 0;
    return (line.size() - prefix.size()) / 3;
}

// One flood into one of the two logs.
FloodResult flood(WindowDriver &ui, QPlainTextEdit *plain, const std::vector<std::uint8_t> &bytes)
{
    MainWindow &form = ui.window();
    FloodResult result;
    std::atomic<std::int64_t> firstWrite{0};
    std::atomic<bool> go{false};
    std::atomic<bool> release{false};
    std::atomic<bool> sentAll{false};
    ThreadPeer peer([&](RawSocket socket) {
        // The flood starts once the client is connected and the meters run
        // (at most a minute later).
        for (int i = 0; i < 60000 && !go; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        firstWrite = nowNs();
        bool ok = true;
        for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk)
            ok = writeFully(socket, bytes.data() + at,
                            std::min<std::size_t>(kChunk, bytes.size() - at));
        sentAll = ok;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    check(peer.listening(), QStringLiteral("the peer listens"));
    const quint16 port = peer.port();

    std::size_t logged = 0;
    std::int64_t lastLogged = 0;
    QEventLoop done;
    auto count = [&](std::size_t more) {
        logged += more;
        if (logged >= bytes.size() && lastLogged == 0) {
            lastLogged = nowNs();
            done.quit();
        }
    };
    LogView &view = *form.trafficLog;
    QMetaObject::Connection connection;
    std::unique_ptr<baseline::PlainTextClient> client;
    QTextBlock seen;
    ClientSocket::Event readHandler;
    if (plain) {
        // O(1) per line: the text itself is checked after the run.
        plain->clear();
        QTextDocument *doc = plain->document();
        connection = QObject::connect(doc, &QTextDocument::blockCountChanged, [&, doc] {
            QTextBlock b = seen.isValid() ? seen.next() : doc->firstBlock();
            for (; b.isValid() && b != doc->lastBlock(); b = b.next()) {
                seen = b;
                count(loggedBytes(b.text()));
            }
        });
        client = std::make_unique<baseline::PlainTextClient>(*plain);
    } else {
        form.onClearClicked();
        connection = QObject::connect(&view, &LogView::lineAppended, [&](qint64 line) {
            const LogLine bytes = view.store().line(LineIndex(line));
            count(loggedBytes(bytes));
        });
        // Counts the read notifications: each may take several reads.
        readHandler = form.clientSocket->onRead;
        form.clientSocket->onRead = [&result, &readHandler] {
            ++result.notifications;
            readHandler();
        };
    }

    if (plain) {
        client->connectTo(port);
        check(waitUntil([&] { return client->connected(); }, 5000),
              QStringLiteral("the old client connects"));
    } else {
        check(ui.connectTo(port), QStringLiteral("the client connects"));
    }
    LoopGapMeter gaps;
    InputLatencyMeter input;
    gaps.start();
    input.start();
    go = true;
    QTimer::singleShot(120000, &done, &QEventLoop::quit);
    if (lastLogged == 0)
        done.exec();
    // The paints of what came last.
    letEventsRun(50);
    gaps.stop();
    input.stop();
    QObject::disconnect(connection);

    const QString who = plain ? QStringLiteral("QPlainTextEdit") : QStringLiteral("LogView");
    check(lastLogged != 0, who + QStringLiteral(": every byte was logged within two minutes (%1 "
                                                "of %2)")
                                     .arg(logged)
                                     .arg(bytes.size()));
    check(sentAll, QStringLiteral("the peer wrote every byte"));
    // A flood that did not end has no time: never one that meets the goal.
    result.seconds = lastLogged != 0 ? double(lastLogged - firstWrite) / 1e9
                                     : std::numeric_limits<double>::infinity();
    result.longestLoopGapMs = gaps.longestGapMs();
    result.longestLoopGapCpuMs = gaps.longestGapCpuMs();
    result.longestInputWaitMs = input.longestMs();

    QStringList lines;
    if (plain) {
        for (QTextBlock b = plain->document()->firstBlock();
             b.isValid() && b != plain->document()->lastBlock(); b = b.next())
            lines.append(b.text());
    } else {
        for (qint64 line = 0; line + 1 < view.lineCount(); ++line)
            lines.append(view.lineText(LineIndex(line)));
        check(screenMatchesRendering(view.viewport()),
              who + QStringLiteral(": the screen shows what the pane holds"));
    }
    result.reads = checkFloodLog(lines, bytes, who);
    if (!plain)
        form.clientSocket->onRead = readHandler;

    release = true;
    peer.wait();
    if (plain) {
        client->disconnect();
        client.reset();
        plain->clear();
    } else {
        QTest::mouseClick(form.disconnectButton, Qt::LeftButton);
        waitUntil([&] { return ui.status() == QLatin1String("Disconnected"); }, 5000);
        form.onClearClicked();
    }
    letEventsRun(50);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const Application app(argc, argv);
    const std::size_t floodSize = app.brief ? 200 * 1000 : 10 * 1000 * 1000;

    WindowDriver ui;
    MainWindow &form = ui.window();
    baseline::PlainTextLogWindow plainWindow(form);
    showOneAboveTheOther(form, plainWindow);
    app.printSetup(QStringLiteral("%1 bytes in %2-byte writes, %3 repeats")
                       .arg(floodSize)
                       .arg(kChunk)
                       .arg(app.repeats));

    const std::vector<std::uint8_t> bytes = floodBytes(floodSize);
    QList<double> seconds, plainSeconds, ratio, gap, gapCpu, plainGap, input, plainInput,
        readsPerNotification;
    const bool baseline = selected(QStringLiteral("QPlainTextEdit"));
    for (int r = 0; r < app.repeats; ++r) {
        const auto [v, p] = inTurn<FloodResult>(
            r, [&] { return flood(ui, nullptr, bytes); },
            [&] { return baseline ? flood(ui, plainWindow.log, bytes) : FloodResult{}; });
        seconds.append(v.seconds);
        plainSeconds.append(p.seconds);
        ratio.append(p.seconds / v.seconds);
        gap.append(v.longestLoopGapMs);
        gapCpu.append(v.longestLoopGapCpuMs);
        plainGap.append(p.longestLoopGapMs);
        input.append(v.longestInputWaitMs);
        plainInput.append(p.longestInputWaitMs);
        readsPerNotification.append(double(v.reads) / std::max(v.notifications, 1));
        std::printf("  run %d: LogView %.3f s, longest loop gap %.1f ms (processor %.1f ms), input "
                    "wait %.1f ms; QPlainTextEdit %.2f s, %.1f ms (processor %.1f ms), %.1f ms\n",
                    r + 1, v.seconds, v.longestLoopGapMs, v.longestLoopGapCpuMs,
                    v.longestInputWaitMs, p.seconds, p.longestLoopGapMs, p.longestLoopGapCpuMs,
                    p.longestInputWaitMs);
        std::fflush(stdout);
    }

    const QString bench = QStringLiteral("receive flood");
    const QString size = QStringLiteral("%1 MB").arg(double(floodSize) / 1e6);
    // The goal is for 10 MB; a shorter flood is held to its share.
    const double goalSeconds = double(floodSize) / 1e7;
    row(bench, size + QStringLiteral(": time to the last byte logged, LogView, s"),
        num(median(seconds), 3), QStringLiteral("<= %1").arg(goalSeconds),
        verdict(median(seconds) <= goalSeconds));
    if (baseline) {
        medianRow(bench, size + QStringLiteral(": time to the last byte logged, QPlainTextEdit, s"),
                  plainSeconds, 2);
        medianRow(bench, size + QStringLiteral(": QPlainTextEdit time / LogView time"), ratio, 1);
    }
    row(bench, size + QStringLiteral(": LogView, MB/s"),
        num(double(floodSize) / 1e6 / median(seconds), 1));
    medianRow(bench, QStringLiteral("reads of 1000 bytes or less per read notification, LogView"),
              readsPerNotification, 1);
    row(bench, QStringLiteral("longest gap between event-loop passes, LogView, ms"),
        num(median(gap), 1), QStringLiteral("<= 16"), verdict(median(gap) <= 16));
    medianRow(bench, QStringLiteral("the window's processor time in that gap, LogView, ms"), gapCpu,
              1);
    row(bench,
        QStringLiteral("longest gap between event-loop passes, LogView, worst of %1 runs, ms")
            .arg(app.repeats),
        num(maxOf(gap), 1));
    if (baseline)
        medianRow(bench,
                  QStringLiteral("longest gap between event-loop passes, QPlainTextEdit, ms"),
                  plainGap, 1);
    medianRow(bench, QStringLiteral("longest wait of a posted (input) event, LogView, ms"), input,
              1);
    if (baseline)
        medianRow(bench,
                  QStringLiteral("longest wait of a posted (input) event, QPlainTextEdit, ms"),
                  plainInput, 1);
    return exitCode();
}
