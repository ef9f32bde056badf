// SPDX-License-Identifier: MIT
// The window under load for a bounded time: 200 peers connecting to the
// server at once, 2000 connect-send-close cycles of peers that never wait for
// the reply, and a 10 ms cycle whose frame text is invalid. The window must
// serve or let the kernel refuse every peer, keep no descriptor and no memory
// of what is gone, and never show more than one error box.
//
// Each read the server answers costs a 500 ms pause, so most peers here only
// connect and close; a few send a request.

#include "interop_support.h"
#include "support/error_texts.h"
#include "support/loopback_peer.h"
#include "support/modbus_frames.h"
#include "support/raw_sockets.h"
#include "support/wait.h"
#include "support/window_driver.h"
#include "support/wine.h"

#include "log/view/log_view.h"
#include "net/server_socket.h"
#include "ui/cycle_timer.h"
#include "ui/labeled_edit.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace interop;

namespace {

// AddressSanitizer keeps freed memory in quarantine (256 MB by default)
// before reusing it, so under it the resident size grows until the
// quarantine is full whatever the program does; leaks are LeakSanitizer's.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMemoryGrowthBoundKiB = (256 + 32) * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 kMemoryGrowthBoundKiB = (256 + 32) * 1024;
#else
constexpr qint64 kMemoryGrowthBoundKiB = 16 * 1024;
#endif
#else
constexpr qint64 kMemoryGrowthBoundKiB = 16 * 1024;
#endif

int secondsFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The window in the server role on a port the system chooses, with its
// server events counted from before it listens.
struct ListeningWindow {
    WindowDriver ui;
    ServerEvents events{*ui->trafficLog};
    const quint16 port = ui.chooseServer();
};

} // namespace

class tst_load : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { WindowDriver::dismissErrors(); }

    void twoHundredPeersAtOnce()
    {
        // Three peers connect first and send a request while a crowd of 197
        // connects at once, far beyond the listening queue of 5; each of the
        // crowd closes as soon as its connect completes. The kernel decides
        // who gets through when (with SYN cookies, a peer may count itself
        // connected long before the window can accept it); the window must
        // take in whatever the kernel hands it, answer the three, see every
        // peer it took in go, and still serve afterwards.
        constexpr int kTalkers = 3;
        constexpr int kCrowd = 197;
        ListeningWindow server;
        QVERIFY(server.port != 0);

        std::vector<std::unique_ptr<PeerClient>> talkers;
        for (int i = 0; i < kTalkers; ++i)
            talkers.push_back(std::make_unique<PeerClient>(server.port));
        QVERIFY(waitUntil(
            [&] {
                return server.events.accepted == kTalkers &&
                       std::all_of(talkers.begin(), talkers.end(),
                                   [](const auto &talker) { return talker->isConnected(); });
            },
            5000));

        std::vector<RawSocket> crowd;
        int through = 0;
        int refused = 0;
        for (int i = 0; i < kCrowd; ++i) {
            int error = 0;
            const RawSocket socket = startConnectToLoopback(server.port, &error);
            if (socket != kNoRawSocket) {
                crowd.push_back(socket);
            } else {
                QVERIFY2(error == kConnectionRefusedCode, qPrintable(QString::number(error)));
                ++refused;
            }
        }
        for (const auto &talker : talkers)
            talker->send(kHelpRequest);

        QElapsedTimer clock;
        clock.start();
        auto settle = [&] {
            for (RawSocket &socket : crowd) {
                int error = 0;
                if (socket == kNoRawSocket || !connectEnded(socket, 0, &error))
                    continue;
                if (error == 0)
                    ++through;
                else
                    ++refused;
                closeRawSocket(std::exchange(socket, kNoRawSocket));
            }
            return through + refused == kCrowd &&
                   std::all_of(talkers.begin(), talkers.end(), [](const auto &talker) {
                       return talker->received().size() >= cannedReply().size();
                   });
        };
        const bool settled = waitUntil(settle, 40000);
        for (RawSocket socket : crowd) {
            if (socket != kNoRawSocket)
                closeRawSocket(socket);
        }
        QVERIFY2(settled, qPrintable(QStringLiteral("after 40 s: %1 of the crowd through, %2 "
                                                    "refused, %3 taken in, %4 reads")
                                         .arg(through)
                                         .arg(refused)
                                         .arg(server.events.accepted)
                                         .arg(server.events.reads)));
        for (const auto &talker : talkers) {
            QCOMPARE(talker->received(), cannedReply());
            talker->close();
        }

        // Every peer the window took in, it has seen go.
        QVERIFY(waitUntil(
            [&] {
                return server.events.disconnected == server.events.accepted &&
                       server.ui->serverSocket->connectionCount() == 0;
            },
            10000));
        qInfo("crowd of %d: %d connected, %d refused by the kernel within %lld ms; the window "
              "took in %d peers and saw each go",
              kCrowd, through, refused, qlonglong(clock.elapsed()), server.events.accepted);
        QVERIFY(server.events.accepted >= kTalkers + 1);
        QVERIFY(server.events.accepted <= kTalkers + through);
        QCOMPARE(server.events.connected, server.events.accepted);
        QCOMPARE(server.events.reads, kTalkers);
        QVERIFY(WindowDriver::errorTexts().isEmpty());

        // And it still answers.
        PeerClient late(server.port);
        QTRY_VERIFY_WITH_TIMEOUT(late.isConnected(), 10000);
        late.send(kHelpRequest);
        QTRY_COMPARE_WITH_TIMEOUT(late.received(), cannedReply(), 10000);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void twoHundredPeersConnectedTogether()
    {
        // 200 peers taken in one after another without overflowing the
        // queue, all connected at the same time; then all go at once, three
        // of them after a request that they wait to see answered.
        constexpr int kPeers = 200;
        constexpr int kTalkers = 3;
        ListeningWindow server;
        QVERIFY(server.port != 0);
        // What the window system hands the window once it is up (on wayland
        // the cursor's shared memory, when the pointer is over the window) is
        // open before counting.
        QVERIFY(QTest::qWaitForWindowExposed(&server.ui.window()));
        letEventsRun(300);
        const int descriptorsBefore = openDescriptorCount();

        std::vector<RawSocket> peers;
        for (int i = 0; i < kPeers; ++i) {
            QVERIFY(waitUntil([&] { return server.events.accepted >= i - 3; }, 5000));
            const RawSocket socket = connectToLoopback(server.port);
            QVERIFY2(socket != kNoRawSocket, qPrintable(QString::number(lastRawSocketError())));
            peers.push_back(socket);
        }
        QVERIFY(waitUntil([&] { return server.events.accepted == kPeers; }, 10000));
        QCOMPARE(server.ui->serverSocket->connectionCount(), kPeers);

        for (int i = 0; i < kPeers; ++i) {
            if (i < kTalkers)
                sendRaw(peers[size_t(i)], kHelpRequest);
            else
                closeRawSocket(std::exchange(peers[size_t(i)], kNoRawSocket));
        }
        QByteArrayList replies(kPeers);
        auto answered = [&] {
            for (size_t i = 0; i < peers.size(); ++i) {
                if (peers[i] == kNoRawSocket || !waitReadable(peers[i], 0))
                    continue;
                char buffer[64];
                const qint64 n = receiveRaw(peers[i], buffer, sizeof buffer);
                if (n > 0)
                    replies[qsizetype(i)].append(buffer, n);
                if (n <= 0 || replies[qsizetype(i)].size() >= cannedReply().size())
                    closeRawSocket(std::exchange(peers[i], kNoRawSocket));
            }
            return std::all_of(peers.begin(), peers.end(),
                               [](RawSocket socket) { return socket == kNoRawSocket; });
        };
        const bool allAnswered = waitUntil(answered, 15000);
        for (RawSocket socket : peers) {
            if (socket != kNoRawSocket)
                closeRawSocket(socket);
        }
        QVERIFY(allAnswered);
        for (int i = 0; i < kTalkers; ++i)
            QCOMPARE(replies[i], cannedReply());

        QVERIFY(waitUntil(
            [&] {
                return server.events.disconnected == kPeers &&
                       server.ui->serverSocket->connectionCount() == 0;
            },
            10000));
        letEventsRun(100);
        QCOMPARE(server.events.connected, kPeers);
        QCOMPARE(server.events.reads, kTalkers);
        QCOMPARE(openDescriptorCount(), descriptorsBefore);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void sequentialCyclesLeaveNoDescriptor()
    {
        // 2000 cycles: every 50th sends the help request and closes without
        // waiting for the reply (40 pauses of 500 ms), every 100th (offset 25)
        // resets instead of closing, the rest connect and close.
        constexpr int kCycles = 2000;
        ListeningWindow server;
        QVERIFY(server.port != 0);

        enum class Kind { Close, Request, Reset };
        int cycles = 0;
        auto cycle = [&](Kind kind) {
            const RawSocket socket = connectToLoopback(server.port);
            if (socket == kNoRawSocket)
                return false;
            if (kind == Kind::Request)
                sendRaw(socket, kHelpRequest);
            if (kind == Kind::Reset)
                setLingerZero(socket);
            closeRawSocket(socket);
            ++cycles;
            // The window has taken the peer in and let it go again.
            return waitUntil(
                [&] {
                    return server.events.accepted == cycles &&
                           server.ui->serverSocket->connectionCount() == 0;
                },
                5000);
        };

        // One of each kind first, so that whatever the window opens once
        // (the error box among it) is open before counting.
        QVERIFY(cycle(Kind::Close));
        QVERIFY(cycle(Kind::Request));
        QVERIFY(cycle(Kind::Reset));
        // Under Wine a reset is seen as an orderly close (kWineHidesResets):
        // the peer is then told as closed, with no box.
        const bool resetsSeen = !runsUnderWine();
        if (resetsSeen)
            QTRY_COMPARE(WindowDriver::errorTexts(),
                         QStringList{asyncSocketErrorBox(kConnectionResetCode)});
        WindowDriver::dismissErrors();
        letEventsRun(100);
        const int descriptorsBefore = openDescriptorCount();
        const qint64 memoryBefore = residentKiB();
        const int baseCycles = cycles;
        const int baseDisconnects = server.events.disconnected;
        const int baseReads = server.events.reads;

        QElapsedTimer clock;
        clock.start();
        int requests = 0;
        int resets = 0;
        for (int i = 0; i < kCycles; ++i) {
            Kind kind = Kind::Close;
            if (i % 50 == 0)
                kind = Kind::Request;
            else if (i % 100 == 25)
                kind = Kind::Reset;
            requests += kind == Kind::Request;
            resets += kind == Kind::Reset;
            QVERIFY2(cycle(kind), qPrintable(QStringLiteral("cycle %1 did not end").arg(i)));
        }
        const qint64 elapsed = clock.elapsed();

        // A reset is an error report, merged into one box.
        QVERIFY(WindowDriver::errorBoxes().size() <= 1);
        WindowDriver::dismissErrors();
        letEventsRun(100);
        const int descriptorsAfter = openDescriptorCount();
        const qint64 memoryAfter = residentKiB();
        qInfo("%d cycles (%d with a request, %d reset) in %lld ms; descriptors %d before, %d "
              "after; VmRSS %lld kB before, %lld kB after",
              kCycles, requests, resets, qlonglong(elapsed), descriptorsBefore, descriptorsAfter,
              qlonglong(memoryBefore), qlonglong(memoryAfter));

        QCOMPARE(cycles - baseCycles, kCycles);
        QCOMPARE(server.events.reads - baseReads, requests);
        QCOMPARE(server.events.disconnected - baseDisconnects, kCycles - (resetsSeen ? resets : 0));
        QCOMPARE(descriptorsAfter, descriptorsBefore);
        QCOMPARE(server.ui->serverSocket->connectionCount(), 0);
    }

    void failingCycleStaysBounded()
    {
        // A 10 ms cycle with an invalid frame text, for MBWIRE_SOAK_SECONDS
        // (10 by default), the operator pressing OK once a second.
        const int seconds = secondsFromEnvironment("MBWIRE_SOAK_SECONDS", 10);
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));
        ui.sendCyclically(QStringLiteral("01 ZZ"), QStringLiteral("10"));
        const QString box = QStringLiteral("'0x00ZZ' is not a valid integer value.");

        // Warm up: the first box, dismissed, comes back with the next tick.
        QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{box});
        WindowDriver::dismissErrors();
        QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{box});
        const qint64 memoryBefore = residentKiB();

        int mostBoxes = 0;
        int reopened = 0;
        QElapsedTimer clock;
        clock.start();
        for (int second = 0; second < seconds; ++second) {
            waitUntil(
                [&] {
                    mostBoxes = std::max(mostBoxes, int(WindowDriver::errorBoxes().size()));
                    return clock.elapsed() >= (second + 1) * 1000;
                },
                2000);
            // The next tick brings the box back; on a busy machine that tick
            // may come late, which is no fault of the window.
            const bool back = waitUntil(
                [&] {
                    const QList<QMessageBox *> boxes = WindowDriver::errorBoxes();
                    mostBoxes = std::max(mostBoxes, int(boxes.size()));
                    return boxes.size() == 1 && boxes.front()->text() == box;
                },
                2000);
            if (back)
                ++reopened;
            WindowDriver::dismissErrors();
        }
        const qint64 memoryAfter = residentKiB();
        qInfo("%d s of a failing 10 ms cycle: at most %d box open, the box back after each OK "
              "%d times; VmRSS %lld kB before, %lld kB after",
              seconds, mostBoxes, reopened, qlonglong(memoryBefore), qlonglong(memoryAfter));

        QCOMPARE(mostBoxes, 1);
        QCOMPARE(reopened, seconds);
        // Flat, with room for allocator noise.
        QVERIFY2(memoryAfter - memoryBefore < kMemoryGrowthBoundKiB,
                 qPrintable(QStringLiteral("VmRSS grew by %1 kB").arg(memoryAfter - memoryBefore)));
        QVERIFY(ui.newLines().isEmpty());
        QVERIFY(device.received().isEmpty());
        QVERIFY(ui->cycleTimer->enabled());

        // Still the same cycle: with a valid text it sends.
        ui.setText(ui->frameEdit, QStringLiteral("01 02"));
        WindowDriver::dismissErrors();
        QTRY_VERIFY_WITH_TIMEOUT(device.received().size() >= 3 * 2, 5000);
        ui.click(ui->manualButton);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }
};

QTEST_MAIN(tst_load)
#include "tst_load.moc"
