// SPDX-License-Identifier: MIT
// The server's reply delay ("server reply delay" in the table).
//
// The real window listens (Server button); one peer in its own thread with a
// blocking socket sends 50 requests one after another and times each reply
// from the request's send to the reply's last byte. Then the pause alone, on
// the window's thread: 500 ms waits timed one by one, with each wait the
// system has (on Windows the high-resolution timer and the raised timer
// period), and beside them the plain QThread::msleep() the window had before.

#include "bench_support.h"

#include "core/precise_pause.h"
#include "frame/canned_reply.h"
#include "log/view/log_view.h"
#include "support/modbus_frames.h"
#include "support/window_driver.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QRadioButton>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

using namespace bench;

namespace {

// How far one wait of 500 ms went past its 500 ms, in ms.
double overshootMs(const std::function<void()> &wait)
{
    const std::int64_t start = nowNs();
    wait();
    return double(nowNs() - start) / 1e6 - MainWindow::kServerReplyDelayMs;
}

} // namespace

int main(int argc, char **argv)
{
    const Application app(argc, argv);
    const int requests = app.brief ? 3 : 50;

    WindowDriver ui;
    MainWindow &form = ui.window();
    showAndWait(form);
    app.printSetup(QStringLiteral("%1 requests, %2 repeats").arg(requests).arg(app.repeats));

    const QByteArray request = kHelpRequest;
    QList<double> medians, p99s, minima, maxima, before, beforeMax, firsts, restMax;
    // When each request's handler starts: its "OnClientRead" line.
    std::vector<std::int64_t> handled;
    QObject::connect(form.trafficLog, &LogView::lineAppended, [&](qint64 line) {
        if (form.trafficLog->lineText(LineIndex(line)) == QLatin1String("OnClientRead"))
            handled.push_back(nowNs());
    });
    for (int r = 0; r < app.repeats; ++r) {
        form.onClearClicked();
        // Port 0: the system chooses one.
        const quint16 port = ui.chooseServer();
        check(port != 0 && ui.status() == QLatin1String("Listening"),
              QStringLiteral("the server listens (on port %1)").arg(port));

        std::vector<double> delays;
        std::vector<std::int64_t> sentAt;
        handled.clear();
        std::atomic<bool> finished{false};
        bool repliesRight = true;
        std::thread peer([&] {
            const RawSocket socket = connectToLoopback(port);
            for (int i = 0; socket != kNoRawSocket && i < requests; ++i) {
                std::uint8_t reply[kCannedReply.size()];
                const std::int64_t sent = nowNs();
                sentAt.push_back(sent);
                if (!writeFully(socket, request.constData(), std::size_t(request.size())) ||
                    !readFully(socket, reply, sizeof reply))
                    break;
                delays.push_back(double(nowNs() - sent) / 1e6);
                repliesRight = repliesRight &&
                               std::memcmp(reply, kCannedReply.data(), kCannedReply.size()) == 0;
            }
            if (socket != kNoRawSocket)
                closeRawSocket(socket);
            finished = true;
        });
        waitUntil([&] { return finished.load(); }, requests * 1000 + 10000);
        peer.join();
        // The peer's close is logged; then back to the client role.
        waitUntil([&] { return form.trafficLog->toPlainText().contains("OnClientDisconnet"); },
                  5000);
        ui.click(form.clientModeButton);

        check(int(delays.size()) == requests,
              QStringLiteral("%1 of %2 requests answered").arg(delays.size()).arg(requests));
        check(repliesRight, QStringLiteral("every reply is the canned reply"));
        const QString log = form.trafficLog->toPlainText();
        check(log.count(QLatin1String("OnClientRead\n00 00 00 00 00 06 FE 03 00 00 00 01 \n")) ==
                  requests,
              QStringLiteral("every request was logged"));
        const QList<double> list(delays.begin(), delays.end());
        QList<double> waits;
        for (std::size_t i = 0; i < std::min(sentAt.size(), handled.size()); ++i)
            waits.append(double(handled[i] - sentAt[i]) / 1e6);
        before.append(median(waits));
        beforeMax.append(maxOf(waits));
        if (!list.isEmpty()) {
            firsts.append(list.front());
            restMax.append(list.size() > 1 ? maxOf(list.mid(1)) : NAN);
        }
        medians.append(median(list));
        p99s.append(percentile(list, 99));
        minima.append(minOf(list));
        maxima.append(maxOf(list));
        std::printf(
            "  run %d: min %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms; first "
            "request %.3f ms, the others at most %.3f ms; request to handler at most %.3f ms\n",
            r + 1, minima.back(), medians.back(), p99s.back(), maxima.back(),
            firsts.isEmpty() ? NAN : firsts.back(), restMax.isEmpty() ? NAN : restMax.back(),
            beforeMax.back());
        std::fflush(stdout);
    }

    // The pause alone, each wait in turn, so that all meet the same load.
    const int pauses = (app.brief ? 2 : 10) * app.repeats;
    const auto delay = std::chrono::milliseconds(MainWindow::kServerReplyDelayMs);
    const PauseWait best = pauseAtLeast(std::chrono::microseconds(0));
    const PauseWait fallback = pauseAtLeast(std::chrono::microseconds(0), false);
    QList<std::pair<QString, std::function<void()>>> waits;
    waits.append({QString::fromLatin1(pauseWaitName(best)), [&] { pauseAtLeast(delay); }});
    if (fallback != best)
        waits.append(
            {QString::fromLatin1(pauseWaitName(fallback)), [&] { pauseAtLeast(delay, false); }});
    waits.append({QStringLiteral("QThread::msleep, as before"),
                  [] { QThread::msleep(MainWindow::kServerReplyDelayMs); }});
    QList<QList<double>> late(waits.size());
    for (int i = 0; i < pauses; ++i)
        for (qsizetype w = 0; w < waits.size(); ++w)
            late[w].append(overshootMs(waits[w].second));
    for (qsizetype w = 0; w < waits.size(); ++w) {
        check(minOf(late[w]) >= 0 || w + 1 == waits.size(),
              waits[w].first + QStringLiteral(": no pause shorter than 500 ms"));
        std::printf("  the pause alone, %s: %d waits, past 500 ms by median %.3f ms, at most "
                    "%.3f ms, at least %.3f ms\n",
                    qPrintable(waits[w].first), int(late[w].size()), median(late[w]),
                    maxOf(late[w]), minOf(late[w]));
    }

    const QString bench = QStringLiteral("server reply delay");
    const QString what = QStringLiteral("request to reply, %1 requests").arg(requests);
    row(bench, what + ": shortest, ms", num(median(minima), 3), QStringLiteral(">= 500"),
        verdict(minOf(minima) >= 500.0));
    medianRow(bench, what + ": median, ms", medians, 3);
    row(bench, what + ": p99, ms", num(median(p99s), 3), QStringLiteral("<= 505"),
        verdict(median(p99s) <= 505.0));
    medianRow(bench, what + ": longest, ms", maxima, 3);
    medianRow(bench, QStringLiteral("of which request to its \"OnClientRead\" line, median ms"),
              before, 3);
    medianRow(bench, QStringLiteral("of which request to its \"OnClientRead\" line, longest ms"),
              beforeMax, 3);
    medianRow(bench, QStringLiteral("the first request (right after the connection), ms"), firsts,
              3);
    medianRow(bench, QStringLiteral("the longest of the other requests, ms"), restMax, 3);
    for (qsizetype w = 0; w < waits.size(); ++w) {
        const QString what = QStringLiteral("the pause alone, %1 x 500 ms, %2: past 500 ms by")
                                 .arg(late[w].size())
                                 .arg(waits[w].first);
        const bool before = w + 1 == waits.size();
        row(bench, what + QStringLiteral(", median ms"), num(median(late[w]), 3),
            before ? QStringLiteral("-") : QStringLiteral("<= 1"),
            before ? QStringLiteral("-") : verdict(median(late[w]) <= 1.0));
        row(bench, what + QStringLiteral(", longest ms"), num(maxOf(late[w]), 3));
    }
    return exitCode();
}
