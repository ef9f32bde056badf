// SPDX-License-Identifier: MIT
// Peers that misbehave, through the real window: a device that goes away in
// the middle of a 10 ms cycle, a server peer that goes away while its request
// is being answered, and a device that floods the window with a megabyte.
// The test process keeps SIGPIPE at its default, so a send to a peer that has
// gone that raised it would end the program here.
//
// Connection refused, a reset while idle in both roles, a full send buffer
// under a 10 ms cycle and a failing cycle's error boxes are covered by
// tst_client_connection, tst_server and tst_sending.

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
#include "ui/log_prefixes.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace interop;

namespace {

const QByteArray kSecondRequest = QByteArray::fromHex("000700000006010600100001");

// Dismisses every box as the operator would, one after the other, and returns
// their texts in the order they were shown.
QStringList takeErrorBoxes()
{
    QStringList texts;
    for (int round = 0; round < 20; ++round) {
        QList<QMessageBox *> boxes = WindowDriver::errorBoxes();
        if (boxes.isEmpty()) {
            QTest::qWait(50); // a queued report opens once the loop runs
            boxes = WindowDriver::errorBoxes();
            if (boxes.isEmpty())
                break;
        }
        for (QMessageBox *box : boxes) {
            texts.append(box->text());
            box->button(QMessageBox::Ok)->click();
        }
    }
    return texts;
}

// The lines after the first occurrence of a line.
QStringList linesAfter(const QStringList &lines, const QString &line)
{
    const qsizetype at = lines.indexOf(line);
    return at < 0 ? QStringList() : lines.mid(at + 1);
}

qsizetype countSendLines(const QStringList &lines)
{
    return std::count_if(lines.begin(), lines.end(),
                         [](const QString &line) { return line.startsWith(kSendPrefix); });
}

// A device on a thread of its own that writes a block of bytes to the first
// client as fast as the connection takes them, with plain blocking calls.
class FloodingDevice {
public:
    explicit FloodingDevice(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        m_listener = listenOnLoopback(1, &m_port);
        if (m_listener == kNoRawSocket)
            return;
        m_thread = std::thread([this] { run(); });
    }
    ~FloodingDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener != kNoRawSocket)
            closeRawSocket(m_listener);
    }

    quint16 port() const { return m_port; }
    bool done() const { return m_sent == m_bytes.size(); }
    qsizetype sent() const { return m_sent; }

private:
    void run()
    {
        bool waiting = false;
        for (int i = 0; i < 300 && !m_stop && !waiting; ++i)
            waiting = waitReadable(m_listener, 100);
        const RawSocket socket = waiting ? acceptConnection(m_listener) : kNoRawSocket;
        if (socket == kNoRawSocket)
            return;
        // Bounded: a send blocked for 30 s gives up.
        setSendTimeout(socket, 30);
        while (!m_stop && m_sent < m_bytes.size()) {
            const qint64 n = sendRaw(socket, m_bytes.constData() + m_sent, m_bytes.size() - m_sent);
            if (n <= 0)
                break;
            m_sent += n;
        }
        // Stay connected until the test is done, so the end is no close event.
        while (!m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        closeRawSocket(socket);
    }

    QByteArray m_bytes;
    RawSocket m_listener = kNoRawSocket;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qsizetype> m_sent{0};
};

#ifdef _WIN32
// Windows has no SIGPIPE: a send to a peer that has gone can only fail.
bool recordSigpipeAtStart()
{
    return true;
}
void guardSigpipe() {}
bool sigpipeIgnored()
{
    return false;
}
#else
// SIGPIPE as the process started: not ignored (QtTest catches it as a fatal
// signal), so a send that raised it would end the test.
struct sigaction sigpipeAtStart = {};

bool recordSigpipeAtStart()
{
    return ::sigaction(SIGPIPE, nullptr, &sigpipeAtStart) == 0 &&
           sigpipeAtStart.sa_handler != SIG_IGN;
}

// Qt Network ignores SIGPIPE for the whole process on a test peer's first
// write; this puts back what the process started with, so that the window's
// own sends are the ones under test.
void guardSigpipe()
{
    ::sigaction(SIGPIPE, &sigpipeAtStart, nullptr);
}

bool sigpipeIgnored()
{
    struct sigaction current = {};
    ::sigaction(SIGPIPE, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}
#endif

} // namespace

class tst_faults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(recordSigpipeAtStart()); }
    void init() { guardSigpipe(); }
    void cleanup() { WindowDriver::dismissErrors(); }

    // ---- client role: the device goes away while a 10 ms cycle sends

    void deviceGoesAwayDuringCycle_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("closes in order") << false;
        QTest::newRow("resets") << true;
    }

    void deviceGoesAwayDuringCycle()
    {
        QFETCH(bool, reset);
        if (reset && runsUnderWine())
            QSKIP(kWineHidesResets);
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));
        const QByteArray frame = QByteArray::fromHex("01020304");
        ui.sendCyclically(QStringLiteral("01 02 03 04"), QStringLiteral("10"));
        QTRY_VERIFY_WITH_TIMEOUT(device.received().size() >= 5 * frame.size(), 5000);
        ui.markLog();

        if (reset)
            device.resetConnection();
        else
            device.closeConnection();

        // The window notices (a reset only when the next send fails), and the
        // ticks go on logging while nothing goes out.
        QTRY_VERIFY_WITH_TIMEOUT(ui.newLines().contains(QStringLiteral("OnDisconnect")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            countSendLines(linesAfter(ui.newLines(), QStringLiteral("OnDisconnect"))) >= 10, 5000);
        QCOMPARE(ui.newLines().count(QStringLiteral("OnDisconnect")), 1);
        QCOMPARE(ui.status(), QStringLiteral("Disconnected"));
        QVERIFY(ui->cycleTimer->enabled());

        QVERIFY(!sigpipeIgnored());
        const QStringList boxes = takeErrorBoxes();
        if (reset) {
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[0], asyncSocketErrorBox(kConnectionResetCode));
            QVERIFY2(isFailedSendBox(boxes[1]), qPrintable(boxes[1]));
        } else {
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" | "))));
        }

        // Only whole frames went out, and only before the device went away.
        const QByteArray received = device.received();
        QCOMPARE(received, frame.repeated(received.size() / frame.size()));
        ui.click(ui->manualButton);
        QVERIFY(!ui->cycleTimer->enabled());
    }

    // ---- server role: the peer goes away while its request is answered

    void peerGoesAwayDuringReplyPause_data()
    {
        // How the peer goes, once the window has logged its first request and
        // before the pause ends: the reply then goes to a peer that has gone.
        // A peer that closes in order after a second request makes the second
        // reply go to a connection the kernel already knows is broken (EPIPE,
        // the case that raises SIGPIPE).
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("sendFails");
        const QString read = QStringLiteral("OnClientRead");
        const QString request = hexDump(kHelpRequest);
        const QString gone = QStringLiteral("OnClientDisconnet");
        QTest::newRow("closes in order") << "close" << QStringList{read, request, gone} << false;
        QTest::newRow("resets") << "reset" << QStringList{read, request, gone} << true;
        QTest::newRow("sends again, closes in order")
            << "again" << QStringList{read, request, read, hexDump(kSecondRequest), gone} << true;
    }

    void peerGoesAwayDuringReplyPause()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, lines);
        QFETCH(bool, sendFails);
        WindowDriver ui;
        LogTap log(*ui->trafficLog);
        const quint16 port = ui.chooseServer(QStringLiteral("0"));
        QVERIFY(port != 0);

        PeerClient leaving(port);
        QTRY_VERIFY(log.count(QStringLiteral("OnClientWrite")) == 1 && leaving.isConnected());
        const QString requestLine = hexDump(kHelpRequest);
        log.onLine = [&](qsizetype, const QString &line) {
            if (line != requestLine)
                return;
            if (how == QLatin1String("reset")) {
                leaving.reset();
                return;
            }
            if (how == QLatin1String("again"))
                leaving.send(kSecondRequest);
            leaving.close();
            guardSigpipe();
        };
        const qsizetype mark = log.size();
        leaving.send(kHelpRequest);
        guardSigpipe();

        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("OnClientDisconnet")) == 1, 5000);
        log.onLine = nullptr;
        QCOMPARE(log.lines().mid(mark), lines);
        QVERIFY(!sigpipeIgnored());
        const QStringList boxes = takeErrorBoxes();
        if (sendFails) {
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(isFailedSendBox(boxes[0]), qPrintable(boxes[0]));
        } else {
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" | "))));
        }

        // The server carries on: the next peer is answered.
        PeerClient next(port);
        QTRY_VERIFY(log.count(QStringLiteral("OnClientWrite")) == 2 && next.isConnected());
        next.send(kHelpRequest);
        QTRY_COMPARE_WITH_TIMEOUT(next.received(), cannedReply(), 5000);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    // ---- client role: a device sends a megabyte as fast as it can

    void megabyteFloodIsLoggedWhole()
    {
        // A sequence that does not repeat within the stream, so a lost,
        // doubled or reordered piece shows.
        QByteArray flood(1 << 20, '\0');
        quint32 state = 0x2545F491;
        for (char &byte : flood) {
            state = state * 1664525u + 1013904223u;
            byte = char(state >> 24);
        }
        FloodingDevice device(flood);
        QVERIFY(device.port() != 0);

        WindowDriver ui;
        LogTap log(*ui->trafficLog);
        QByteArray logged;
        qsizetype reads = 0;
        qsizetype largest = 0;
        QString broken; // the first line out of place, if any
        log.onLine = [&](qsizetype index, const QString &line) {
            if (!broken.isEmpty() || index < 3)
                return; // OnConnecting, OnConnect, OnWrite
            const bool readLine = (index - 3) % 2 == 0;
            if (readLine) {
                if (line != QLatin1String("OnRead"))
                    broken = line;
                return;
            }
            const QByteArray chunk = receivedBytes({line});
            if (!line.startsWith(kReceivePrefix) || chunk.isEmpty() ||
                line != kReceivePrefix + hexDump(chunk))
                broken = line.left(80);
            ++reads;
            largest = std::max(largest, chunk.size());
            logged += chunk;
        };

        QVERIFY(ui.connectTo(device.port()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(
            waitUntil([&] { return logged.size() >= flood.size() || !broken.isEmpty(); }, 120000),
            qPrintable(QStringLiteral("%1 of %2 bytes logged, %3 sent")
                           .arg(logged.size())
                           .arg(flood.size())
                           .arg(device.sent())));
        // Anything doubled would show up now.
        letEventsRun(200);
        log.onLine = nullptr;
        qInfo("1 MiB logged in %lld reads (largest %lld bytes) in %lld ms", qlonglong(reads),
              qlonglong(largest), qlonglong(clock.elapsed()));

        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        QVERIFY(device.done());
        QCOMPARE(logged.size(), flood.size());
        QVERIFY(logged == flood);
        QVERIFY(largest <= 1000);
        QVERIFY(!sigpipeIgnored());
        QCOMPARE(ui.status(), QStringLiteral("Connected"));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }
};

QTEST_MAIN(tst_faults)
#include "tst_faults.moc"
