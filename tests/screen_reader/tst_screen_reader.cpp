// SPDX-License-Identifier: MIT
// The window as a blind operator hears it: Orca, Debian's screen reader,
// listens to the real window on a display of its own (run_with_orca.sh), the
// test presses real keys on that display (xdotool) and reads back, from
// Orca's debug log, every word Orca says.
//
// The window runs in this process, so that a row can also look at the log
// itself (caret, selection, line count) and use a peer on 127.0.0.1. Each row
// ends with a fence (speech_fence.h): what Orca said between the row's start
// and the fence is what the row heard, complete.

#include "log/view/log_accessibility_events.h"
#include "log/view/log_announcer.h"
#include "log/view/log_view.h"
#include "orca_log.h"
#include "speech_fence.h"
#include "support/loopback_peer.h"
#include "support/wait.h"
#include "support/window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {
// Bounds of every wait: Orca's answer to one key or one event, a fence, and
// a flood of 10 MB through the window with Orca listening.
constexpr int kSpeechMs = 20000;
constexpr int kFenceRetryMs = 2000;
constexpr int kFloodMs = 120000;
// While its queue of events is long, Orca drops notifications; the next
// announcement of the newest line comes when the last one would have been
// spoken (17 s for a long hex line).
constexpr int kFloodSpeechMs = 60000;
constexpr qsizetype kFloodBytes = 10000000;
// The window reads at most this many bytes per notification, one chunk each.
constexpr int kChunkBytes = 1000;

// A line break as Orca's debug log writes it.
const QString kBareLineBreak = QStringLiteral("\\n");

// What arrives at the window during a row, besides the keys.
enum class Incoming { Nothing, Chunk, Flood };

// Counts the keys the window has handled. The accessibility bridge holds
// each key back until the screen reader has seen it, then posts it again
// (no longer spontaneous) to the focused widget.
class KeyCounter : public QObject {
public:
    int released = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease && !event->spontaneous() &&
            watched == QApplication::focusWidget())
            ++released;
        return false;
    }
};

// Watches the log handle the keys the bridge hands over: does the caret
// event of a caret the key moved go out while the key is handled? (A screen
// reader reads a caret move as the result of the last key it saw.) While on,
// it hands each key press to the log itself, to look right after it.
class CaretWatch : public QObject {
public:
    int moves = 0;
    int late = 0;

    void watch(LogView *log)
    {
        m_log = log;
        log->installEventFilter(this);
        LogAccessibilityEvents::setEventSink([this](QAccessibleEvent *event) {
            if (event->type() == QAccessible::TextCaretMoved && event->object() == m_log)
                ++m_caretEvents;
        });
    }
    void start()
    {
        moves = late = 0;
        m_on = true;
    }
    void stop() { m_on = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_on || m_inside || watched != m_log || event->type() != QEvent::KeyPress ||
            event->spontaneous())
            return false;
        const LogPosition before = m_log->caret();
        const int sent = m_caretEvents;
        m_inside = true;
        QCoreApplication::sendEvent(m_log, event);
        m_inside = false;
        if (m_log->caret() != before) {
            ++moves;
            if (m_caretEvents == sent)
                ++late;
        }
        return true;
    }

private:
    LogView *m_log = nullptr;
    int m_caretEvents = 0;
    bool m_on = false;
    bool m_inside = false;
};

// The number of keys in an xdotool key name such as "ctrl+shift+End".
int keysIn(const QString &combination)
{
    return int(combination.count(QLatin1Char('+'))) + 1;
}

// Keys that Orca takes for itself: the window never sees them.
bool isOrcaCommand(const QString &combination)
{
    return combination == QLatin1String("KP_Add");
}

QString quoted(const QStringList &utterances)
{
    QStringList lines;
    for (const QString &u : utterances)
        lines.append(QLatin1Char('\'') + u + QLatin1Char('\''));
    return lines.join(QLatin1String("\n    "));
}
} // namespace

Q_DECLARE_METATYPE(Incoming)

class tst_screen_reader : public QObject {
    Q_OBJECT
private:
    OrcaLog m_orca;
    std::unique_ptr<WindowDriver> m_ui;
    std::unique_ptr<PeerServer> m_device;
    SpeechFence *m_fence = nullptr;
    KeyCounter m_keys;
    CaretWatch m_caretWatch;

    // Runs xdotool on the test's display, letting the window run meanwhile.
    bool xdotool(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        if (!process.waitForStarted(kSpeechMs))
            return false;
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, kSpeechMs);
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Gives the window the keyboard (Xvfb has no window manager to do it).
    bool activateWindow()
    {
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                        QString::number(m_ui->window().winId())});
    }

    // Presses one key (or a combination) on the display and waits until
    // Orca and then the window have handled it, and (with `listen`) until
    // Orca has said all it had to say about it: as an operator who listens
    // before the next key. Returns what went wrong, or nothing.
    QString press(const QString &combination, bool listen = true)
    {
        m_orca.update();
        const qsizetype orcaBefore = m_orca.keysHandled().size();
        const int windowBefore = m_keys.released;
        if (!xdotool({QStringLiteral("key"), combination}))
            return QStringLiteral("xdotool could not press %1").arg(combination);
        const int n = keysIn(combination);
        if (!waitUntil(
                [&] {
                    m_orca.update();
                    return m_orca.keysHandled().size() >= orcaBefore + n;
                },
                kSpeechMs))
            return QStringLiteral("Orca did not handle %1").arg(combination);
        if (!isOrcaCommand(combination) &&
            !waitUntil([&] { return m_keys.released >= windowBefore + n; }, kSpeechMs))
            return QStringLiteral("the window did not get %1").arg(combination);
        if (listen && !fence())
            return QStringLiteral("Orca did not speak a fence after %1").arg(combination);
        return QString();
    }

    // Gives an error box that opened the keyboard, as a window manager would.
    bool activateErrorBox()
    {
        const QList<QMessageBox *> boxes = WindowDriver::errorBoxes();
        return boxes.isEmpty() || xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                           QString::number(boxes.first()->winId())});
    }

    // The device's connection to the window.
    int deviceConnection() const { return m_device->connectionCount() - 1; }

    // Waits until Orca has said everything the window sent so far: the
    // log's pending accessibility events go out first (placing the caret
    // settles the log), then a fence. While its queue of events is long, Orca
    // drops notifications of anything but the focused control: a fence that
    // goes unsaid for a while is followed by another, and any of them will do.
    bool fence(int timeoutMs = kSpeechMs)
    {
        m_ui->window().trafficLog->caretRect();
        QStringList raised;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            raised.append(m_fence->raise() + QLatin1Char('.'));
            const bool said = waitUntil(
                [&] {
                    m_orca.update();
                    const QStringList &all = m_orca.utterances();
                    return std::any_of(all.rbegin(), all.rend(), [&](const QString &u) {
                        return std::any_of(raised.begin(), raised.end(),
                                           [&](const QString &f) { return u.contains(f); });
                    });
                },
                kFenceRetryMs);
            if (said)
                return true;
        }
        return false;
    }

    // What Orca said from `from` on, without the fences.
    QStringList saidSince(qsizetype from)
    {
        m_orca.update();
        QStringList said;
        for (const QString &u : m_orca.utterances().mid(from))
            if (!u.contains(QLatin1String("fence ")))
                said.append(u);
        return said;
    }

    // Waits until the fragments have been said in this order from `from` on.
    bool waitSaid(qsizetype from, const QStringList &fragments, int timeoutMs)
    {
        return waitUntil([&] { return saidInOrder(saidSince(from), fragments) < 0; }, timeoutMs);
    }

    // The first fragment not said, in order, or -1 when all were.
    static qsizetype saidInOrder(const QStringList &said, const QStringList &fragments)
    {
        qsizetype next = 0;
        for (const QString &u : said) {
            qsizetype at = 0;
            while (next < fragments.size() && (at = u.indexOf(fragments[next], at)) >= 0) {
                at += fragments[next].size();
                ++next;
            }
        }
        return next < fragments.size() ? next : -1;
    }

    // Whether utterance `i` is the unexpected `fragment`. A bare line break
    // is unexpected only when it was cut from the sentence before it: after
    // a sentence with its own line break, it is an empty line.
    static bool isUnexpected(const QStringList &said, qsizetype i, const QString &fragment)
    {
        const QString &u = said[i];
        if (u != fragment && !u.startsWith(fragment + QLatin1Char('.')))
            return false;
        return fragment != kBareLineBreak || i == 0 || !said[i - 1].endsWith(kBareLineBreak);
    }

    // The log's rule for every line the program appends, whatever a screen
    // reader does: the caret at the end, nothing selected.
    static bool followsLogRule(LogView *log)
    {
        return log->caret() == log->endPosition() && !log->hasSelection();
    }

    bool connected() const { return m_ui->status() == QLatin1String("Connected"); }

    bool ensureConnected(bool wanted)
    {
        if (wanted == connected())
            return true;
        if (wanted)
            return m_ui->connectTo(*m_device);
        m_ui->click(m_ui->window().disconnectButton);
        return waitUntil([&] { return !connected(); }, kSpeechMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!m_orca.open(&why))
            QFAIL(qPrintable(why));
        qRegisterMetaType<Incoming>();
        m_ui = std::make_unique<WindowDriver>();
        m_device = std::make_unique<PeerServer>();
        QVERIFY(QTest::qWaitForWindowExposed(&m_ui->window()));
        m_fence = new SpeechFence(&m_ui->window());
        qApp->installEventFilter(&m_keys);
        m_caretWatch.watch(m_ui->window().trafficLog);
        QVERIFY2(activateWindow(), "xdotool could not give the window the focus");
        // Orca has found the window once it reads its title.
        QVERIFY2(waitSaid(0, {m_ui->window().windowTitle()}, kSpeechMs),
                 qPrintable(QStringLiteral("Orca did not read the window; it said:\n    ") +
                            quoted(saidSince(0))));
        QVERIFY2(fence(), "Orca did not speak a notification of the window");
    }

    void cleanupTestCase()
    {
        LogAccessibilityEvents::setEventSink({});
        if (m_ui)
            WindowDriver::dismissErrors();
        m_device.reset();
        m_ui.reset();
    }

    void speech_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("setupKeys");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<Incoming>("incoming");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("unexpected");
        QTest::addColumn<bool>("caretEventWithKey");

        const QString tab = QStringLiteral("Tab");
        const QStringList none;
        QTest::newRow("Tab through the window")
            << false << "ipEdit" << none
            << QStringList{tab, tab, tab, tab, tab, tab, tab, tab, tab, tab} << Incoming::Nothing
            << QStringList{"port text",
                           "502 selected",
                           "Connect push button",
                           "msg text",
                           "Traffic log text",
                           "Disconnect push button",
                           "Mode",
                           "Client",
                           "selected radio button",
                           "Status text",
                           "Disconnected selected",
                           "Clear push button",
                           "Cycle text",
                           "1000 selected"}
            << none << false;
        QTest::newRow("Send pair read with its group")
            << true << "clearButton" << none << QStringList{tab} << Incoming::Nothing
            << QStringList{"Send", "Manual", "selected radio button"} << none << false;
        QTest::newRow("arrows and selection in the log")
            << false << "trafficLog" << QStringList{"ctrl+Home"}
            << QStringList{"Down", "Down", "Down", "End", "shift+Home", "Up", "ctrl+End"}
            << Incoming::Nothing
            << QStringList{"form:",
                           "Read:",
                           "00 00 00 00 00 06 FE 03 00 00 00 01",
                           "00 00 00 00 00 06 FE 03 00 00 00 01",
                           "selected",
                           "unselected",
                           "Read:",
                           "blank"}
            << none << false;
        QTest::newRow("caret event with the key")
            << false << "trafficLog" << QStringList{"ctrl+Home"} << QStringList{"Down", "Down"}
            << Incoming::Nothing << QStringList{"form:", "Read:"} << none << true;
        QTest::newRow("Say All in the log")
            << false << "trafficLog" << QStringList{"ctrl+Home"} << QStringList{"KP_Add"}
            << Incoming::Nothing
            << QStringList{"The Modbus request will be of the", "form:", "Read:", "Data: 12 34",
                           "// 55 dash characters"}
            << none << false;
        QTest::newRow("line breaks in Say All")
            << false << "trafficLog" << QStringList{"ctrl+Home"} << QStringList{"KP_Add"}
            << Incoming::Nothing
            << QStringList{"form:\\n", "Read:\\n", "Data: 12 34\\n", "// 55 dash characters\\n"}
            << QStringList{kBareLineBreak} << false;
        QTest::newRow("error box")
            << false << "ipEdit" << QStringList{"ctrl+a", "BackSpace", tab, tab}
            << QStringList{"space"} << Incoming::Nothing
            << QStringList{"alert", "No address specified.", "OK push button"} << none << false;
        // The operator hears the new lines, then reads the last one again.
        QTest::newRow("chunk with the focus in the log")
            << true << "trafficLog" << QStringList{"ctrl+End"} << QStringList{"Up"}
            << Incoming::Chunk
            << QStringList{"OnRead. -Receive-  00 01 02 03", "-Receive-  00 01 02 03"} << none
            << false;
        QTest::newRow("no caret line read for an append")
            << true << "trafficLog" << QStringList{"ctrl+End"} << none << Incoming::Chunk
            << QStringList{"OnRead. -Receive-  00 01 02 03"} << QStringList{"blank"} << false;
        QTest::newRow("chunk with a selection in the log")
            << true << "trafficLog" << QStringList{"ctrl+End", "shift+Up"} << none
            << Incoming::Chunk << QStringList{"OnRead. -Receive-  00 01 02 03"} << none << false;
        QTest::newRow("chunk with the focus in the msg edit")
            << true << "frameEdit" << none << none << Incoming::Chunk
            << QStringList{"OnRead. -Receive-  00 01 02 03"} << none << false;
        QTest::newRow("10 MB flood, the focus in the msg edit")
            << true << "frameEdit" << none << QStringList{tab} << Incoming::Flood
            << QStringList{"Send push button", "-Receive-"} << none << false;
        QTest::newRow("10 MB flood, the focus in the log")
            << true << "trafficLog" << QStringList{"ctrl+End"} << none << Incoming::Flood
            << QStringList{"-Receive-"} << none << false;
    }

    void speech()
    {
        QFETCH(bool, online);
        QFETCH(QString, focus);
        QFETCH(QStringList, setupKeys);
        QFETCH(QStringList, keys);
        QFETCH(Incoming, incoming);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, unexpected);
        QFETCH(bool, caretEventWithKey);

        WindowDriver::dismissErrors();
        QVERIFY(ensureConnected(online));
        QVERIFY2(activateWindow(), "xdotool could not give the window the focus");
        auto *control = m_ui->find<QWidget>(focus);
        QVERIFY2(control, qPrintable(focus));
        control->setFocus();
        for (const QString &key : setupKeys)
            QCOMPARE(press(key), QString());
        // What the set-up added to the log is announced before the row starts.
        QVERIFY(
            waitUntil([&] { return !m_ui->window().logAnnouncer->isWaiting(); }, kFloodSpeechMs));
        QVERIFY(fence());
        const qsizetype mark = m_orca.utterances().size();
        LogView *log = m_ui->window().trafficLog;
        const qint64 linesBefore = log->lineCount();
        if (caretEventWithKey)
            m_caretWatch.start();

        QElapsedTimer clock;
        clock.start();
        const qint64 expectedLines = incoming == Incoming::Chunk   ? 2
                                     : incoming == Incoming::Flood ? 2 * kFloodBytes / kChunkBytes
                                                                   : 0;
        auto allArrived = [&] { return log->lineCount() >= linesBefore + expectedLines; };
        if (incoming == Incoming::Chunk) {
            // The keys follow once the chunk has been announced.
            m_device->send(QByteArray::fromHex("00010203"), deviceConnection());
            QVERIFY(waitUntil(allArrived, kSpeechMs));
            QVERIFY(followsLogRule(log));
            QVERIFY(
                waitUntil([&] { return !m_ui->window().logAnnouncer->isWaiting(); }, kSpeechMs));
        } else if (incoming == Incoming::Flood) {
            // The keys go while the flood does. Meanwhile Orca's queue of
            // events is long and it drops notifications: the fence waits.
            m_device->send(QByteArray(kFloodBytes, '\x55'), deviceConnection());
        }
        for (const QString &key : keys)
            QCOMPARE(press(key, incoming != Incoming::Flood), QString());
        m_caretWatch.stop();
        QVERIFY2(activateErrorBox(), "xdotool could not give the error box the focus");
        QVERIFY(waitUntil(allArrived, kFloodMs));
        if (incoming == Incoming::Flood)
            QVERIFY(followsLogRule(log));
        const int speechMs = incoming == Incoming::Flood ? kFloodSpeechMs : kSpeechMs;
        waitSaid(mark, expected, speechMs);
        QVERIFY(fence(speechMs));
        const qint64 elapsedMs = clock.elapsed();

        const QStringList said = saidSince(mark);
        qInfo("Orca said:\n    %s", qPrintable(quoted(said)));
        if (incoming == Incoming::Flood) {
            // At most one announcement a second, and the window answered
            // a key while the flood went on.
            const auto announcements =
                std::count_if(said.begin(), said.end(), [](const QString &u) {
                    return u.contains(QLatin1String("-Receive-"));
                });
            qInfo("%lld announcements in %lld ms", qlonglong(announcements), qlonglong(elapsedMs));
            QVERIFY(announcements <= 2 + elapsedMs / 1000);
        }

        QStringList problems;
        if (const qsizetype missing = saidInOrder(said, expected); missing >= 0)
            problems.append(QStringLiteral("not said (in this order from): '%1'")
                                .arg(expected.mid(missing).join(QLatin1String("', '"))));
        for (qsizetype i = 0; i < said.size(); ++i)
            for (const QString &fragment : unexpected)
                if (isUnexpected(said, i, fragment))
                    problems.append(QStringLiteral("said: '%1'").arg(said[i]));
        if (caretEventWithKey && m_caretWatch.late > 0)
            problems.append(QStringLiteral("%1 of %2 caret moves by a key went out after the key")
                                .arg(m_caretWatch.late)
                                .arg(m_caretWatch.moves));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("; "))));
    }
};

QTEST_MAIN(tst_screen_reader)
#include "tst_screen_reader.moc"
