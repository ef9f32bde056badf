// SPDX-License-Identifier: MIT
// When new lines of the log are announced to a screen reader: soon after a
// quiet spell, never twice within a second, never before the last one can
// have been spoken; and what sums up a flood once more when the log has
// stayed quiet after it.

#include "log/view/announcement_policy.h"

#include <QTest>

class tst_announcement_policy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nextAnnouncement_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<int>("lastLength");
        QTest::addColumn<qint64>("expected");

        // Times in ms; -1: nothing announced yet.
        QTest::newRow("first line: after the lines of its event gathered")
            << 5000LL << -1LL << 0 << 5100LL;
        QTest::newRow("quiet spell after a short one") << 10000LL << 0LL << 20 << 10100LL;
        QTest::newRow("quiet spell after a long one") << 20000LL << 0LL << 100 << 20100LL;
        QTest::newRow("short one just said: a second apart") << 300LL << 0LL << 2 << 1000LL;
        QTest::newRow("empty one just said: a second apart") << 300LL << 0LL << 0 << 1000LL;
        QTest::newRow("10 characters: their speaking time") << 1200LL << 0LL << 10 << 1700LL;
        QTest::newRow("cut hex line: 17 s of speech") << 300LL << 0LL << 100 << 17000LL;
        QTest::newRow("spoken by now: gathered as after a quiet spell")
            << 1650LL << 0LL << 10 << 1750LL;
        QTest::newRow("clock far on") << (1LL << 40) << (1LL << 40) - 500 << 3 << (1LL << 40) + 500;
    }

    void nextAnnouncement()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, last);
        QFETCH(int, lastLength);
        QFETCH(qint64, expected);
        QCOMPARE(announcement::nextAnnouncementAt(now, last, lastLength), expected);
    }

    void repeatAfterFlood_data()
    {
        QTest::addColumn<qint64>("lines");
        QTest::addColumn<bool>("repeats");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<int>("lastLength");
        QTest::addColumn<qint64>("expected");

        QTest::newRow("one event's lines: no repeat") << 2LL << false << 0LL << 30 << -1LL;
        QTest::newRow("a slow burst: no repeat") << 99LL << false << 0LL << 30 << -1LL;
        QTest::newRow("a flood, short line: quiet for 5 s")
            << 100LL << true << 1000LL << 10 << 6000LL;
        QTest::newRow("a flood, cut hex line: when it was spoken")
            << 20000LL << true << 1000LL << 100 << 18000LL;
    }

    void repeatAfterFlood()
    {
        QFETCH(qint64, lines);
        QFETCH(bool, repeats);
        QFETCH(qint64, last);
        QFETCH(int, lastLength);
        QFETCH(qint64, expected);
        QCOMPARE(announcement::repeatsWhenQuiet(lines), repeats);
        if (repeats)
            QCOMPARE(announcement::repeatAt(last, lastLength), expected);
    }
};

QTEST_MAIN(tst_announcement_policy)
#include "tst_announcement_policy.moc"
