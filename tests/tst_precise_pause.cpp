// SPDX-License-Identifier: MIT
// The reply pause's wait on its own: never shorter than asked, by the clock
// the tests measure with, for lengths that are and are not whole ticks of
// the system's timer, and on Windows for both of its waits.

#include "core/precise_pause.h"

#include <QTest>

#include <chrono>

using std::chrono::microseconds;

class tst_precise_pause : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void neverShorterThanAsked_data()
    {
        QTest::addColumn<int>("us");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("highResolutionTimer");

        QList<bool> waits{true};
#ifdef Q_OS_WIN
        // Windows before 1803 has no high-resolution timer: its fallback too.
        waits.append(false);
#endif
        for (bool high : waits) {
            const char *wait = high ? "best wait" : "raised timer period";
            QTest::addRow("%s: 1 ms x 50", wait) << 1000 << 50 << high;
            // Less than a tick of 1 ms, and 1.5 ticks: what Sleep() may cut short.
            QTest::addRow("%s: 0.3 ms x 50", wait) << 300 << 50 << high;
            QTest::addRow("%s: 1.5 ms x 50", wait) << 1500 << 50 << high;
            QTest::addRow("%s: 16.1 ms x 10", wait) << 16100 << 10 << high;
            QTest::addRow("%s: 500 ms x 2", wait) << 500000 << 2 << high;
        }
    }

    void neverShorterThanAsked()
    {
        QFETCH(int, us);
        QFETCH(int, times);
        QFETCH(bool, highResolutionTimer);

        for (int i = 0; i < times; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const PauseWait wait = pauseAtLeast(microseconds(us), highResolutionTimer);
            const auto took = std::chrono::steady_clock::now() - start;
            QVERIFY2(took >= microseconds(us),
                     qPrintable(QStringLiteral("%1: %2 us asked, %3 us waited")
                                    .arg(QLatin1String(pauseWaitName(wait)))
                                    .arg(us)
                                    .arg(std::chrono::duration_cast<microseconds>(took).count())));
            if (!highResolutionTimer)
                QCOMPARE(wait, PauseWait::RaisedTimerPeriod);
            if (i == 0 && times > 0 && us == 1000)
                qInfo("the pause waits with: %s", pauseWaitName(wait));
        }
    }
};

QTEST_MAIN(tst_precise_pause)
#include "tst_precise_pause.moc"
