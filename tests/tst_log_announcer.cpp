// SPDX-License-Identifier: MIT
// The lines the program appends to the log, as a screen reader is told of
// them: a notification in a status bar inside the log, shown again with the
// newest lines as its name, and the same text handed to the platform (on
// Windows a UI Automation notification). No screen reader runs here: the
// test listens to the log's accessibility events and takes the platform's
// place itself (tests/screen_reader/ has Orca, tests/windows/ UI
// Automation on Windows).

#include "core/error_guard.h"
#include "core/errors.h"
#include "log/view/log_accessibility_events.h"
#include "log/view/log_announcer.h"
#include "log/view/log_view.h"
#include "log/view/platform_announcement.h"
#include "support/log_places.h"
#include "support/wine.h"
#include "ui/traffic_log.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {
// What a screen reader reads of a notification: its name and its labels'.
QString readAloud(QAccessibleInterface *notification)
{
    QStringList parts{notification->text(QAccessible::Name)};
    for (int i = 0; i < notification->childCount(); ++i)
        if (notification->child(i)->role() == QAccessible::StaticText)
            parts.append(notification->child(i)->text(QAccessible::Name));
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

// What a screen reader hears each time the notification is shown, read
// through its accessible, and when; and what the platform is handed.
struct Listener {
    QStringList heard;
    QList<qint64> times;
    QElapsedTimer clock;
    QList<platform_announcement::Notification> raised;
    QList<QWidget *> raisedIn;

    explicit Listener(LogAnnouncer &announcer)
    {
        clock.start();
        LogAccessibilityEvents::setEventSink([this, &announcer](QAccessibleEvent *event) {
            if (event->type() != QAccessible::ObjectShow ||
                event->object() != announcer.notification())
                return;
            heard.append(readAloud(event->accessibleInterface()));
            times.append(clock.elapsed());
        });
        platform_announcement::setRaise(
            [this](QWidget *window, const platform_announcement::Notification &notification) {
                raised.append(notification);
                raisedIn.append(window);
            });
    }
    ~Listener()
    {
        LogAccessibilityEvents::setEventSink({});
        platform_announcement::setRaise({});
    }

    // The platform was handed each announcement as it was heard, no more.
    QStringList raisedTexts() const
    {
        QStringList texts;
        for (const auto &notification : raised)
            texts.append(notification.text);
        return texts;
    }
};

void appendChunk(LogView &log, const QByteArray &bytes)
{
    appendLogLine(log, QStringLiteral("OnRead"));
    appendHexDumpLine(log, "-Receive-  ", reinterpret_cast<const std::uint8_t *>(bytes.data()),
                      std::size_t(bytes.size()));
}
} // namespace

class tst_log_announcer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesOfOneEventAreHeardTogether()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        Listener listener(*announcer);
        appendChunk(log, QByteArray::fromHex("00010203"));
        QVERIFY(listener.heard.isEmpty()); // not while the event is still being handled
        QTRY_COMPARE(listener.heard, QStringList{"OnRead. -Receive-  00 01 02 03"});
        QCOMPARE(announcer->text(), listener.heard.last());
        QCOMPARE(listener.raisedTexts(), listener.heard);
        // The log's rule holds: the caret at the end, nothing selected.
        QCOMPARE(log.caret(), log.endPosition());
        QVERIFY(!log.hasSelection());
    }

    void notificationSitsInAStatusBarInsideTheLog()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        QVERIFY(announcer->isHidden());
        QAccessibleInterface *notification =
            QAccessible::queryAccessibleInterface(announcer->notification());
        QVERIFY(notification);
        QCOMPARE(notification->role(), QAccessible::Notification);
        // Its one label holds the text, with no relation that would make it
        // the label of something else.
        QCOMPARE(notification->childCount(), 1);
        QCOMPARE(notification->child(0)->role(), QAccessible::StaticText);
        QVERIFY(notification->child(0)->relations().isEmpty());
        QAccessibleInterface *bar = notification->parent();
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::StatusBar);
        QVERIFY(bar->indexOfChild(notification) >= 0);
        QAccessibleInterface *logInterface = QAccessible::queryAccessibleInterface(&log);
        QCOMPARE(bar->parent(), logInterface);
        QVERIFY(logInterface->indexOfChild(bar) >= 0);
        // Neither takes the focus nor the mouse.
        QCOMPARE(announcer->focusPolicy(), Qt::NoFocus);
        QCOMPARE(announcer->notification()->focusPolicy(), Qt::NoFocus);
    }

    void longLineIsHeardByItsStart()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        Listener listener(*announcer);
        const QByteArray bytes(1000, '\x5A');
        appendChunk(log, bytes);
        const QString line = log.lineText(log.lastLine() - 1);
        QCOMPARE(line.size(), 11 + 3 * 1000);
        QTRY_COMPARE(listener.heard.size(), 1);
        QCOMPARE(listener.heard.first(), line.left(100));
    }

    void floodIsHeardAtMostOnceASecond()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        Listener listener(*announcer);
        // A line every 2 ms for 3 s.
        int sent = 0;
        QTimer feed;
        QObject::connect(&feed, &QTimer::timeout, &log, [&] {
            appendLogLine(log, QStringLiteral("-Receive-  %1").arg(++sent));
            if (listener.clock.elapsed() >= 3000)
                feed.stop();
        });
        feed.start(2);
        QTRY_VERIFY_WITH_TIMEOUT(!feed.isActive(), 10000);
        const qint64 floodMs = listener.clock.elapsed();
        QVERIFY(!listener.heard.isEmpty());
        QVERIFY2(listener.heard.size() <= 1 + floodMs / 1000,
                 qPrintable(listener.heard.join(QLatin1String(" | "))));
        for (qsizetype i = 1; i < listener.times.size(); ++i)
            QVERIFY(listener.times[i] - listener.times[i - 1] >= 1000);
        // Each time the newest line, and at the end the last one.
        for (const QString &text : listener.heard)
            QVERIFY2(text.startsWith(QLatin1String("-Receive-  ")), qPrintable(text));
        const QString last = QStringLiteral("-Receive-  %1").arg(sent);
        QTRY_VERIFY_WITH_TIMEOUT(listener.heard.last().endsWith(last), 20000);
        // A screen reader busy with the flood may have dropped it: it is said
        // once more when the log has stayed quiet, and no more.
        const qsizetype lastFirstHeard = listener.heard.size();
        QTRY_COMPARE_WITH_TIMEOUT(listener.heard.size(), lastFirstHeard + 1, 20000);
        QCOMPARE(listener.heard.last(), listener.heard[lastFirstHeard - 1]);
        QVERIFY(listener.times.last() - listener.times[lastFirstHeard - 1] >= 5000);
        QTRY_VERIFY(!announcer->isWaiting());
        QCOMPARE(listener.heard.size(), lastFirstHeard + 1);
        // The platform heard the same flood, paced and merged alike.
        QCOMPARE(listener.raisedTexts(), listener.heard);
    }

    void linesOfOneEventAreSaidOnce()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        Listener listener(*announcer);
        appendChunk(log, QByteArray::fromHex("0102"));
        QTRY_COMPARE(listener.heard.size(), 1);
        QVERIFY(!announcer->isWaiting());
    }

    void newLinesTakeTheRepeatsPlace()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        Listener listener(*announcer);
        for (int i = 0; i < 200; ++i)
            appendLogLine(log, QStringLiteral("-Receive-  %1").arg(i));
        QTRY_COMPARE(listener.heard.size(), 1);
        QVERIFY(announcer->isWaiting()); // to say it again
        appendChunk(log, QByteArray::fromHex("0a0b"));
        // The new lines are said instead, once the last announcement has
        // been spoken; the flood's is not said again.
        QTRY_COMPARE_WITH_TIMEOUT(listener.heard.size(), 2, 20000);
        QCOMPARE(listener.heard.last(), QStringLiteral("OnRead. -Receive-  0A 0B"));
        QTRY_VERIFY_WITH_TIMEOUT(!announcer->isWaiting(), 20000);
        QCOMPARE(listener.heard.size(), 2);
        QCOMPARE(listener.raisedTexts(), listener.heard);
    }

    // The lines the program appended are the ones heard, whatever happens to
    // the log before they are announced: the operator adds or removes lines
    // above them, or the capacity rule drops the oldest.
    void appendedLinesAreHeardAfterEditsAndDrops_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("lines pasted above them") << "paste";
        QTest::newRow("lines deleted above them") << "delete";
        QTest::newRow("the oldest lines dropped at a lower capacity") << "drop";
    }

    void appendedLinesAreHeardAfterEditsAndDrops()
    {
        QFETCH(QString, meanwhile);
        LogView log;
        // Some chunks of text before them, sealed and so droppable.
        for (int i = 0; i < 10000; ++i)
            appendLogLine(log, QStringLiteral("-Send-       00 00 00 00 00 06 FE 03 00 %1").arg(i));
        auto *announcer = new LogAnnouncer(&log);
        Listener listener(*announcer);
        appendChunk(log, QByteArray::fromHex("0a0b0c"));
        if (meanwhile == "paste") {
            log.setCaret(at(0, 0));
            log.insertText(QStringLiteral("note one\nnote two\n"));
        } else if (meanwhile == "delete") {
            log.setSelection(at(0, 0), at(5, 0));
            log.deleteSelection();
        } else {
            log.setCapacity(16 << 10);
            QVERIFY(log.store().droppedLines() > 0);
        }
        QVERIFY(listener.heard.isEmpty()); // that was before the announcement
        QTRY_COMPARE(listener.heard, QStringList{"OnRead. -Receive-  0A 0B 0C"});
        QCOMPARE(listener.raisedTexts(), listener.heard);
    }

    void clearedLinesAreNotHeard()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        Listener listener(*announcer);
        appendChunk(log, QByteArray::fromHex("0102"));
        log.clear();
        QTRY_VERIFY(!announcer->isWaiting());
        QVERIFY(listener.heard.isEmpty());
        QVERIFY(listener.raised.isEmpty());
    }

    void operatorsTypingIsNotHeard()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        Listener listener(*announcer);
        log.insertText(QStringLiteral("note\n"));
        QVERIFY(!announcer->isWaiting());
        QVERIFY(listener.heard.isEmpty());
    }

    // An announcement that fails (here the accessibility layer's end of it
    // throws) comes from a timer, straight from the event loop: the failure
    // is reported, the program carries on, and the next lines are heard.
    void failedAnnouncementIsReported()
    {
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        QStringList reported;
        const ErrorSink previous =
            setErrorSink([&reported](const QString &message) { reported << message; });
        bool fail = true;
        QStringList heard;
        LogAccessibilityEvents::setEventSink([&](QAccessibleEvent *event) {
            if (event->type() != QAccessible::ObjectShow ||
                event->object() != announcer->notification())
                return;
            if (std::exchange(fail, false))
                throw Error(QStringLiteral("The screen reader went away"));
            heard << readAloud(event->accessibleInterface());
        });
        const auto restore = qScopeGuard([&previous] {
            LogAccessibilityEvents::setEventSink({});
            setErrorSink(previous);
        });
        appendChunk(log, QByteArray::fromHex("0102"));
        QTRY_COMPARE(reported, QStringList{"The screen reader went away"});
        appendChunk(log, QByteArray::fromHex("0304"));
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{"OnRead. -Receive-  03 04"}, 20000);
        QCOMPARE(reported.size(), 1);
    }

    // What the platform is told of an announcement: the lines as heard, as
    // added items, to be spoken after what is being said and every one, from
    // the log's window.
    void platformIsToldOfAddedLines()
    {
        QWidget window;
        auto *log = new LogView(&window);
        auto *announcer = new LogAnnouncer(log);
        Listener listener(*announcer);
        appendChunk(*log, QByteArray::fromHex("00010203"));
        QTRY_COMPARE(listener.raised.size(), 1);
        const platform_announcement::Notification &told = listener.raised.first();
        QCOMPARE(told.text, QStringLiteral("OnRead. -Receive-  00 01 02 03"));
        QCOMPARE(told.kind, platform_announcement::Kind::ItemAdded);
        QCOMPARE(told.processing, platform_announcement::Processing::All);
        QCOMPARE(told.activityId, QStringLiteral("mbwire.log.newLine"));
        QCOMPARE(listener.raisedIn, QList<QWidget *>{&window});
    }

    // With the platform's own in place: on Linux it does nothing; on Windows
    // it raises UI Automation's notification where the system has it (not
    // under Wine 8, nor on the offscreen platform), and where it does not,
    // the announcement is made as before and nothing breaks.
    void platformsOwnRaiseLeavesTheAnnouncementWhole()
    {
#ifdef _WIN32
        QCOMPARE(platform_announcement::platformCanRaise(), !runsUnderWine());
#else
        QVERIFY(!platform_announcement::platformCanRaise());
#endif
        QWidget window;
        auto *log = new LogView(&window);
        auto *announcer = new LogAnnouncer(log);
        QStringList heard;
        LogAccessibilityEvents::setEventSink([&](QAccessibleEvent *event) {
            if (event->type() == QAccessible::ObjectShow &&
                event->object() == announcer->notification())
                heard << readAloud(event->accessibleInterface());
        });
        const auto restore = qScopeGuard([] { LogAccessibilityEvents::setEventSink({}); });
        appendChunk(*log, QByteArray::fromHex("0102"));
        QTRY_COMPARE(heard, QStringList{"OnRead. -Receive-  01 02"});
        appendChunk(*log, QByteArray::fromHex("0304"));
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 20000);
        QCOMPARE(heard.last(), QStringLiteral("OnRead. -Receive-  03 04"));
        QCOMPARE(announcer->text(), heard.last());
    }

    void silentWithoutScreenReader()
    {
        QVERIFY(!QAccessible::isActive());
        LogView log;
        auto *announcer = new LogAnnouncer(&log);
        appendChunk(log, QByteArray::fromHex("0102"));
        QVERIFY(!announcer->isWaiting());
        QVERIFY(announcer->text().isEmpty());
    }
};

QTEST_MAIN(tst_log_announcer)
#include "tst_log_announcer.moc"
