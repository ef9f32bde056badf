// SPDX-License-Identifier: MIT
// The descriptors the server leaves to the rest of the process: how many for
// a given limit, machine and start (a table that runs anywhere), the two ways
// of counting the free ones against each other and against a count of every
// number below the limit, and raising the soft limit (in a child process, so
// that this process keeps its own limits).

#include "net/descriptor_reserve.h"

#include <QDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Descriptors of /dev/null placed at chosen numbers and a lowered soft
// limit, all undone when the object goes.
class DescriptorLayout {
public:
    DescriptorLayout()
    {
        m_saved = ::getrlimit(RLIMIT_NOFILE, &m_limit) == 0;
        m_null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    ~DescriptorLayout()
    {
        if (m_saved)
            ::setrlimit(RLIMIT_NOFILE, &m_limit);
        for (int fd : m_scratch)
            ::close(fd);
        if (m_null >= 0)
            ::close(m_null);
    }
    bool ready() const { return m_saved && m_null >= 0; }

    // Takes every free number below `top`, lowest first, as the kernel
    // hands them out.
    bool fillBelow(int top)
    {
        for (int i = 0; i < top; ++i) {
            const int fd = ::fcntl(m_null, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                return false;
            m_scratch.push_back(fd);
            if (fd >= top - 1)
                return fd == top - 1;
        }
        return false;
    }
    // Opens a descriptor at exactly `fd`.
    bool openAt(int fd)
    {
        if (::dup3(m_null, fd, O_CLOEXEC) != fd)
            return false;
        m_scratch.push_back(fd);
        return true;
    }
    // Closes one of ours.
    bool closeAt(int fd)
    {
        const auto it = std::find(m_scratch.begin(), m_scratch.end(), fd);
        if (it == m_scratch.end())
            return false;
        m_scratch.erase(it);
        return ::close(fd) == 0;
    }
    bool setSoftLimit(int soft)
    {
        rlimit limit = m_limit;
        limit.rlim_cur = rlim_t(soft);
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }

private:
    rlimit m_limit{};
    bool m_saved = false;
    int m_null = -1;
    std::vector<int> m_scratch;
};

// The highest descriptor open in this process.
int highestOpen()
{
    int highest = 2;
    const QStringList names =
        QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names)
        highest = std::max(highest, name.toInt());
    return highest;
}

// Every free number below `top`, each looked at on its own.
int freeNumbersBelow(int top)
{
    int free = 0;
    for (int fd = 0; fd < top; ++fd)
        free += ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    return free;
}

struct RaiseResult {
    int set = 0; // setrlimit in the child worked
    int returned = -1;
    long long soft = -1;
    long long hard = -1;
};

// raiseDescriptorLimit() in a child whose limits were set to (soft, hard)
// first; the child makes nothing but system calls.
RaiseResult raiseInChild(rlim_t soft, rlim_t hard)
{
    RaiseResult result;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        RaiseResult child;
        const rlimit limit{soft, hard};
        child.set = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        child.returned = raiseDescriptorLimit();
        rlimit after{};
        ::getrlimit(RLIMIT_NOFILE, &after);
        child.soft = (long long)after.rlim_cur;
        child.hard = (long long)after.rlim_max;
        const bool written = ::write(pipe[1], &child, sizeof child) == sizeof child;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    pollfd p{pipe[0], POLLIN, 0};
    if (pid > 0 && ::poll(&p, 1, 10000) == 1 &&
        ::read(pipe[0], &result, sizeof result) != sizeof result)
        result = RaiseResult{};
    ::close(pipe[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return result;
}

} // namespace

class tst_descriptor_reserve : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reserve_data()
    {
        // The least is 6 measured and one per thread of Qt's pool; the most
        // 16 and two per thread; in between, half of what the limit left
        // free at start.
        QTest::addColumn<qint64>("hardLimit");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("openAtStart");
        QTest::addColumn<int>("reserve");
        QTest::newRow("systemd's hard limit, 2 cores") << qint64(524288) << 2 << 20 << 20;
        QTest::newRow("4096, 8 cores") << qint64(4096) << 8 << 40 << 32;
        QTest::newRow("1024, 64 cores") << qint64(1024) << 64 << 40 << 144;
        QTest::newRow("no bound, 256 cores") << qint64(INT_MAX) << 256 << 100 << 528;
        QTest::newRow("beyond int, 4 cores") << (qint64(1) << 40) << 4 << 12 << 24;
        QTest::newRow("128, 64 cores: the least") << qint64(128) << 64 << 30 << 70;
        QTest::newRow("64, 2 cores: half of the free") << qint64(64) << 2 << 25 << 19;
        QTest::newRow("100, 16 cores: half of the free") << qint64(100) << 16 << 20 << 40;
        QTest::newRow("40, 2 cores, 30 open: the least") << qint64(40) << 2 << 30 << 8;
        QTest::newRow("limit below the open ones") << qint64(20) << 2 << 30 << 8;
        QTest::newRow("no thread count known") << qint64(1000) << 0 << 10 << 18;
    }

    void reserve()
    {
        QFETCH(qint64, hardLimit);
        QFETCH(int, cores);
        QFETCH(int, openAtStart);
        QFETCH(int, reserve);
        QCOMPARE(descriptorReserve(hardLimit, cores, openAtStart), reserve);
    }

    // Wherever the limit leaves more than twice the least the process needs,
    // peers get at least half of what it left free: the reserve never
    // starves the server of a limit that has room.
    void peersGetHalfWhereTheLimitHasRoom()
    {
        for (qint64 hard : {16, 32, 64, 100, 128, 256, 1024, 4096, 1 << 20, INT_MAX}) {
            for (int cores : {1, 2, 4, 8, 16, 64, 128, 256}) {
                for (int open : {3, 20, 60, 200}) {
                    const int reserve = descriptorReserve(hard, cores, open);
                    const int least = kDescriptorsBesidesThreads + cores;
                    const qint64 free = hard - open;
                    QVERIFY(reserve >= least);
                    if (free > 2 * least)
                        QVERIFY2(
                            free - reserve >= free / 2,
                            qPrintable(QStringLiteral("limit %1, %2 cores, %3 open: reserve %4")
                                           .arg(hard)
                                           .arg(cores)
                                           .arg(open)
                                           .arg(reserve)));
                }
            }
        }
    }

    void bothWaysOfCounting_data()
    {
        // Every number below the limit is taken, then some are freed: at the
        // top (the last the kernel hands out), in holes below, or both; and
        // some descriptors may be open above a limit lowered under them.
        QTest::addColumn<int>("freeAtTop");
        QTest::addColumn<int>("freeInHoles");
        QTest::addColumn<int>("openAbove");
        QTest::addColumn<int>("enough");
        QTest::addColumn<int>("byListing");
        QTest::addColumn<int>("bySize");
        QTest::newRow("plenty free") << 40 << 0 << 0 << 21 << 21 << 21;
        QTest::newRow("exactly enough free") << 21 << 0 << 0 << 21 << 21 << 21;
        QTest::newRow("one short") << 20 << 0 << 0 << 21 << 20 << 20;
        QTest::newRow("none free") << 0 << 0 << 0 << 21 << 0 << 0;
        QTest::newRow("free only in holes") << 0 << 5 << 0 << 21 << 5 << 5;
        QTest::newRow("at the top and in holes") << 10 << 5 << 0 << 21 << 15 << 15;
        QTest::newRow("enough in holes, none at the top") << 0 << 25 << 0 << 21 << 21 << 21;
        QTest::newRow("limit lowered under open ones") << 3 << 0 << 4 << 21 << 3 << 0;
        QTest::newRow("lowered, more free than open above") << 8 << 2 << 4 << 21 << 10 << 6;
    }

    void bothWaysOfCounting()
    {
        QFETCH(int, freeAtTop);
        QFETCH(int, freeInHoles);
        QFETCH(int, openAbove);
        QFETCH(int, enough);
        QFETCH(int, byListing);
        QFETCH(int, bySize);

        DescriptorLayout layout;
        QVERIFY(layout.ready());
        const int limit = std::max(highestOpen() + 1, 64) + 64;
        QVERIFY(layout.fillBelow(limit));
        for (int i = 1; i <= freeAtTop; ++i)
            QVERIFY(layout.closeAt(limit - i));
        for (int i = 0; i < freeInHoles; ++i)
            QVERIFY(layout.closeAt(limit - 50 + 2 * i)); // below any freed at the top
        for (int i = 0; i < openAbove; ++i)
            QVERIFY(layout.openAt(limit + 3 + i));
        QVERIFY(layout.setSoftLimit(limit));
        QCOMPARE(freeNumbersBelow(limit), freeAtTop + freeInHoles);

        QCOMPARE(freeDescriptorsByListing(enough), byListing);
        // The size of /proc/self/fd counts open descriptors since Linux 6.2;
        // before, the listing is the only way, and freeDescriptors takes it.
        const int size = freeDescriptorsBySize(enough);
        if (size >= 0) {
            QCOMPARE(size, bySize);
            QCOMPARE(freeDescriptors(enough), bySize);
        } else {
            qInfo("this kernel does not count /proc/self/fd: the listing alone is compared");
            QCOMPARE(freeDescriptors(enough), byListing);
        }
    }

    void raiseLimit_data()
    {
        QTest::addColumn<int>("soft");
        QTest::addColumn<int>("hard");
        QTest::newRow("soft below hard") << 64 << 128;
        QTest::newRow("soft far below hard") << 16 << 1024;
        QTest::newRow("both equal") << 128 << 128;
    }

    void raiseLimit()
    {
        QFETCH(int, soft);
        QFETCH(int, hard);
        const RaiseResult result = raiseInChild(rlim_t(soft), rlim_t(hard));
        QVERIFY2(result.set, "the child could not set its limits");
        QCOMPARE(result.returned, hard);
        QCOMPARE(result.soft, (long long)hard);
        QCOMPARE(result.hard, (long long)hard);
    }
};

QTEST_GUILESS_MAIN(tst_descriptor_reserve)
#include "tst_descriptor_reserve.moc"
