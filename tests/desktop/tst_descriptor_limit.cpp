// SPDX-License-Identifier: MIT
// The server when its peers use up the descriptors of the process, on xcb
// and on wayland as on a desktop. The test process, which holds the window,
// lowers its own limit to leave room for a few peers beyond what the program
// keeps for itself; a crowd of peers in a child process (PeerCrowd) then
// connects and stays.
// The window must take in what the limit allows, leave the rest waiting in
// the listening queue without a word, keep working (a repaint, an error box),
// use next to no CPU while the crowd waits, and serve again once it has gone.
//
// Qt's global thread pool ends idle threads after 30 s and starts new ones,
// each needing a descriptor, on the next large paint; the test ends them at
// once, so that every repaint during the test needs descriptors, as the first
// one after a quiet half minute does.

#include "interop_support.h"
#include "peer_crowd.h"
#include "support/error_texts.h"
#include "support/loopback_peer.h"
#include "support/modbus_frames.h"
#include "support/raw_sockets.h"
#include "support/wait.h"
#include "support/window_driver.h"

#include "net/descriptor_reserve.h"
#include "net/server_socket.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace interop;

namespace {

// The soft limit on descriptors for the duration of a test, then the old one again.
class DescriptorLimit {
public:
    DescriptorLimit() { m_ok = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0; }
    ~DescriptorLimit()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool set(int soft)
    {
        rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(soft);
        return m_ok && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    int soft() const
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        return int(limit.rlim_cur);
    }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

// Descriptors open in this process below a number (all of them by default),
// without the one that lists them, once the pool's threads (each holding one
// while it runs) have ended.
int openDescriptors(int below = INT_MAX)
{
    QThreadPool::globalInstance()->waitForDone(5000);
    QDir fds(QStringLiteral("/proc/self/fd"));
    int count = -1;
    for (const QString &name :
         fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        count += name.toInt() < below;
    return count;
}

// The limit under which exactly `free` descriptor numbers are free now. A
// descriptor may be open far above the others (inherited from whatever
// started the test), so count the free numbers from 0.
int limitLeaving(int free)
{
    QThreadPool::globalInstance()->waitForDone(5000);
    int fd = 0;
    for (int found = 0; found < free; ++fd)
        found += ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    return fd;
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until a count has not changed for `quietMs`, at most `timeoutMs`.
void waitUntilSteady(const int &count, int quietMs, int timeoutMs)
{
    QElapsedTimer quiet;
    quiet.start();
    int last = count;
    waitUntil(
        [&] {
            if (count != last) {
                last = count;
                quiet.restart();
            }
            return quiet.elapsed() >= quietMs;
        },
        timeoutMs);
}

} // namespace

class tst_descriptor_limit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The whole point is a desktop's window system (run_on_desktop.sh
        // names it): fail, never pass on another.
        QVERIFY(qEnvironmentVariable("QT_QPA_PLATFORM") == QStringLiteral("xcb") ||
                qEnvironmentVariable("QT_QPA_PLATFORM") == QStringLiteral("wayland"));
        QCOMPARE(QGuiApplication::platformName(), qEnvironmentVariable("QT_QPA_PLATFORM"));
        m_expiry = QThreadPool::globalInstance()->expiryTimeout();
        QThreadPool::globalInstance()->setExpiryTimeout(0);
    }
    void cleanupTestCase() { QThreadPool::globalInstance()->setExpiryTimeout(m_expiry); }
    void cleanup() { WindowDriver::dismissErrors(); }

    void crowdWaitsWhileDescriptorsRunOut()
    {
        constexpr int kRoom = 8; // peers the limit leaves room for beyond the reserve
        constexpr int kCrowd = 40;
        WindowDriver ui;
        ServerEvents events(*ui->trafficLog);
        const quint16 port = ui.chooseServer();
        QVERIFY(port != 0);
        PeerCrowd crowd;
        QVERIFY(crowd.started());

        // Whatever the window opens once and keeps (the error box's icon
        // theme among it) is open before counting.
        {
            PeerClient first(port);
            QTRY_VERIFY(events.accepted == 1 && first.isConnected());
            first.reset();
            QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{asyncSocketErrorBox(ECONNRESET)});
            WindowDriver::dismissErrors();
            QTRY_COMPARE(ui->serverSocket->connectionCount(), 0);
        }
        letEventsRun(300);
        const int descriptorsBefore = openDescriptors();
        const int reserve = descriptorReserve();
        DescriptorLimit limit;
        QVERIFY(limit.set(limitLeaving(reserve + kRoom)));
        const int acceptedBefore = events.accepted;

        QCOMPARE(crowd.connect(port, kCrowd), kCrowd);
        QVERIFY(waitUntil([&] { return events.accepted > acceptedBefore; }, 10000));
        waitUntilSteady(events.accepted, 1000, 15000);
        const int takenIn = events.accepted - acceptedBefore;
        const int freeWhileWaiting = limit.soft() - openDescriptors(limit.soft());
        qInfo("limit %d: %d descriptors open before, reserve %d; of %d peers the window took in "
              "%d, leaving %d descriptors free",
              limit.soft(), descriptorsBefore, reserve, kCrowd, takenIn, freeWhileWaiting);
        QVERIFY2(freeWhileWaiting >= reserve,
                 qPrintable(QStringLiteral("the peers left %1 descriptors free; the rest of the "
                                           "program needs %2")
                                .arg(freeWhileWaiting)
                                .arg(reserve)));
        QVERIFY(takenIn >= 1 && takenIn <= kRoom);
        QCOMPARE(ui->serverSocket->connectionCount(), takenIn);

        // An error box while the crowd waits: the first peer resets. The
        // descriptor it frees lets one waiting peer in.
        QCOMPARE(crowd.reset(0), 0);
        QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{asyncSocketErrorBox(ECONNRESET)});
        QTRY_COMPARE(events.accepted, acceptedBefore + takenIn + 1);
        waitUntilSteady(events.accepted, 500, 5000);

        // Two seconds of the crowd waiting, the box open: no line, no peer
        // taken in, and next to no CPU.
        const qsizetype linesBefore = events.log.size();
        const int acceptedHeld = events.accepted;
        QElapsedTimer wall;
        const double cpuBefore = cpuSeconds();
        wall.start();
        QEventLoop hold;
        QTimer::singleShot(2000, Qt::PreciseTimer, &hold, &QEventLoop::quit);
        hold.exec();
        const double cpu = cpuSeconds() - cpuBefore;
        const double seconds = double(wall.elapsed()) / 1000.0;
        qInfo("held %.2f s with the crowd waiting: %.3f s of CPU (%.1f%% of a core)", seconds, cpu,
              100.0 * cpu / seconds);
        QVERIFY2(cpu < 0.25 * seconds,
                 qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(cpu).arg(seconds)));
        QCOMPARE(events.log.size(), linesBefore);
        QCOMPARE(events.accepted, acceptedHeld);

        // The crowd goes: the window sees every peer it took in go (the one
        // that reset excepted), takes in those that waited and sees them go.
        WindowDriver::dismissErrors();
        QCOMPARE(crowd.closeAll(), kCrowd);
        QVERIFY(waitUntil(
            [&] {
                return ui->serverSocket->connectionCount() == 0 &&
                       events.disconnected == events.accepted - 2;
            },
            15000));
        waitUntilSteady(events.accepted, 1000, 10000);
        QCOMPARE(ui->serverSocket->connectionCount(), 0);
        QCOMPARE(events.disconnected, events.accepted - 2); // the two that reset
        qInfo("after the crowd left: %d peers taken in in all", events.accepted - acceptedBefore);

        // A new peer is answered, under the same limit.
        {
            PeerClient late(port);
            QTRY_VERIFY_WITH_TIMEOUT(late.isConnected(), 5000);
            late.send(kHelpRequest);
            QTRY_COMPARE_WITH_TIMEOUT(late.received(), cannedReply(), 5000);
            late.close();
            QTRY_COMPARE(ui->serverSocket->connectionCount(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), descriptorsBefore, 5000);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

private:
    int m_expiry = 30000;
};

QTEST_MAIN(tst_descriptor_limit)
#include "tst_descriptor_limit.moc"
