// SPDX-License-Identifier: MIT
// Round trip ("round trip" in the table).
//
// A responder on 127.0.0.1 (its own thread, blocking socket) answers every
// request at once with the 11-byte read response. Timed from the Send click on
// the real window until the "-Receive-  " line is in the log, 2 000 sends.

#include "bench_support.h"
#include "cycle_lines.h"

#include "frame/canned_reply.h"
#include "log/view/log_view.h"
#include "support/window_driver.h"
#include "ui/log_prefixes.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace bench;

int main(int argc, char **argv)
{
    const Application app(argc, argv);
    const int sends = app.brief ? 50 : 2000;

    WindowDriver ui;
    MainWindow &form = ui.window();
    showAndWait(form);
    app.printSetup(QStringLiteral("%1 sends, %2 repeats").arg(sends).arg(app.repeats));

    std::atomic<long> requestBytes{0};
    ThreadPeer responder([&requestBytes](RawSocket socket) {
        char buffer[4096];
        for (;;) {
            const qint64 n = receiveRaw(socket, buffer, sizeof buffer);
            if (n <= 0)
                break;
            requestBytes += n;
            if (!writeFully(socket, kCannedReply.data(), kCannedReply.size()))
                break;
        }
    });

    check(ui.connectTo(responder.port()), QStringLiteral("the client connects"));
    form.frameEdit->setText(kRequestText);
    // The moment the reply's line is written to the log.
    std::int64_t receivedAt = 0;
    bool replyRight = true;
    QObject::connect(form.trafficLog, &LogView::lineAppended, [&](qint64 line) {
        const QString newest = form.trafficLog->lineText(LineIndex(line));
        if (newest.startsWith(kReceivePrefix)) {
            receivedAt = nowNs();
            replyRight = replyRight && newest == kCycleLines[2];
        }
    });

    QList<double> medians, p99s, maxima, handler;
    int answered = 0;
    for (int r = 0; r < app.repeats; ++r) {
        QList<double> latencies, inClick;
        for (int i = 0; i < sends; ++i) {
            // Start from an idle window, as an operator's click would.
            QCoreApplication::processEvents();
            receivedAt = 0;
            const std::int64_t clicked = nowNs();
            QTest::mouseClick(form.sendButton, Qt::LeftButton);
            inClick.append(double(nowNs() - clicked) / 1e6);
            if (!waitUntil([&] { return receivedAt != 0; }, 5000))
                break;
            ++answered;
            latencies.append(double(receivedAt - clicked) / 1e6);
        }
        medians.append(median(latencies));
        p99s.append(percentile(latencies, 99));
        maxima.append(maxOf(latencies));
        handler.append(median(inClick));
        std::printf("  run %d: median %.3f ms, p99 %.3f ms, max %.3f ms\n", r + 1, medians.back(),
                    p99s.back(), maxima.back());
        std::fflush(stdout);
        form.onClearClicked();
    }

    QTest::mouseClick(form.disconnectButton, Qt::LeftButton);
    responder.wait();

    check(answered == app.repeats * sends,
          QStringLiteral("every send was answered and logged (%1 of %2)")
              .arg(answered)
              .arg(app.repeats * sends));
    check(requestBytes == long(answered) * 12, QStringLiteral("the responder got every request"));
    check(replyRight, QStringLiteral("every reply was logged as sent"));

    const QString bench = QStringLiteral("round trip");
    const QString what = QStringLiteral("Send click to \"-Receive-\" line, %1 sends").arg(sends);
    row(bench, what + ": median, ms", num(median(medians), 3), QStringLiteral("<= 1"),
        verdict(median(medians) <= 1.0));
    row(bench, what + ": p99, ms", num(median(p99s), 3), QStringLiteral("<= 5"),
        verdict(median(p99s) <= 5.0));
    medianRow(bench, what + ": max, ms", maxima, 3);
    medianRow(
        bench,
        QStringLiteral("of which the click itself (press, release, parse, send, log), median ms"),
        handler, 3);
    return exitCode();
}
