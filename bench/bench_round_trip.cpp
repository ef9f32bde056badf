// SPDX-License-Identifier: MIT
// Benchmark 3: round trip.
//
// A responder on 127.0.0.1 (its own thread, blocking socket) answers every
// request at once with the 11-byte read response. Timed from the Send click on
// the real window until the "-Receive-  " line is in the log, 2 000 sends.

#include "bench_support.h"

#include "log/log_view.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace bench;

namespace {
const QString kRequest = QStringLiteral("00 00 00 00 00 06 FE 03 00 00 00 01");
const QString kReplyLine = QStringLiteral("-Receive-  00 00 00 00 00 05 FE 03 02 00 00 ");
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool brief = shortMode(argc, argv);
    const int repeats = brief ? 1 : 3;
    const int sends = brief ? 50 : 2000;

    MainWindow form;
    showAndWait(form);
    std::printf("platform %s, %d sends, %d repeats%s\n",
                qPrintable(QGuiApplication::platformName()), sends, repeats,
                brief ? " (short mode)" : "");

    quint16 port = 0;
    const int listener = listenLoopback(&port);
    std::atomic<long> requestBytes{0};
    std::thread responder([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        static constexpr std::uint8_t reply[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                                                 0xFE, 0x03, 0x02, 0x00, 0x00};
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            requestBytes += n;
            if (!writeFully(fd, reply, sizeof reply))
                break;
        }
        ::close(fd);
    });

    check(connectClient(form, port), QStringLiteral("the client connects"));
    form.frameEdit->setText(kRequest);
    // The moment the reply's line is written to the log.
    std::int64_t receivedAt = 0;
    bool replyRight = true;
    QObject::connect(form.trafficLog, &LogView::lineAppended, [&](qint64 line) {
        const QString newest = form.trafficLog->lineText(line);
        if (newest.startsWith(QLatin1String("-Receive-  "))) {
            receivedAt = nowNs();
            replyRight = replyRight && newest == kReplyLine;
        }
    });

    QList<double> medians, p99s, maxima, handler;
    int answered = 0;
    for (int r = 0; r < repeats; ++r) {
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
    responder.join();
    ::close(listener);

    check(answered == repeats * sends,
          QStringLiteral("every send was answered and logged (%1 of %2)")
              .arg(answered)
              .arg(repeats * sends));
    check(requestBytes == long(answered) * 12, QStringLiteral("the responder got every request"));
    check(replyRight, QStringLiteral("every reply was logged as sent"));

    const QString bench = QStringLiteral("3 round trip");
    const QString what = QStringLiteral("Send click to \"-Receive-\" line, %1 sends").arg(sends);
    row(bench, what + ": median, ms", num(median(medians), 3), QStringLiteral("<= 1"),
        verdict(median(medians) <= 1.0));
    row(bench, what + ": p99, ms", num(median(p99s), 3), QStringLiteral("<= 5"),
        verdict(median(p99s) <= 5.0));
    row(bench, what + ": max, ms", num(median(maxima), 3));
    row(bench,
        QStringLiteral("of which the click itself (press, release, parse, send, log), median ms"),
        num(median(handler), 3));
    return exitCode();
}
