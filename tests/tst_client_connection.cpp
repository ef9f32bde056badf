// SPDX-License-Identifier: MIT
// The client connection as the operator drives it: Connect and Disconnect,
// the events of the connection in the log, the status, the Send controls and
// the error boxes, against real peers on the loopback interface.

#include "core/errors.h"
#include "net/client_socket.h"
#include "support/error_texts.h"
#include "support/loopback_peer.h"
#include "support/modbus_frames.h"
#include "support/raw_sockets.h"
#include "support/wait.h"
#include "support/window_driver.h"
#include "support/wine.h"
#include "ui/log_prefixes.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QThread>

namespace {
const QString kBusy = QStringLiteral("Can't change value while socket is active.");
// A read holding registers response, as a device would answer.
const QByteArray kAnswer = cannedReply();
const QStringList kConnected = {"OnConnecting", "OnConnect", "OnWrite"};

// A loopback port on which nothing listens any more.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The outcome of handing bytes to the connection directly, as a send does.
struct SendOutcome {
    int result = 0;
    bool raised = false;
    QString message;
};

SendOutcome sendDirect(MainWindow &window, const QByteArray &bytes)
{
    SendOutcome outcome;
    try {
        outcome.result = window.clientSocket->send(bytes.constData(), int(bytes.size()));
    } catch (const Error &e) {
        outcome.raised = true;
        outcome.message = e.message();
    }
    return outcome;
}

// Where no peer exists to give a reply that would mark the end, this long
// shows that whatever is still queued adds nothing.
constexpr int kQueuedEventsMs = 100;

// Bytes whose pattern does not repeat within 1000 bytes, so that a lost,
// doubled or reordered read shows.
QByteArray patternBytes(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 7 + i / 256) & 0xFF));
    return bytes;
}

// Waits, without running the event loop, until `size` bytes wait on the
// client's socket, so that they reach the window all at once.
bool waitUntilWaiting(MainWindow &window, int size)
{
    for (int i = 0; i < 5000; ++i) {
        if (window.clientSocket->bytesAvailable() >= size)
            return true;
        QThread::msleep(1);
    }
    return false;
}

// The reads that lines of the log show: each an "OnRead" line, then a
// receive line of 1 to 1000 bytes in the log's own spelling.
struct Reads {
    QByteArray bytes;
    QList<int> sizes;
    QString fault; // the first pair that is not such a read
};

Reads readsIn(const QStringList &lines)
{
    Reads reads;
    for (qsizetype i = 0; i + 1 < lines.size() && reads.fault.isEmpty(); i += 2) {
        const QString dump = lines[i + 1].mid(kReceivePrefix.size());
        const QByteArray bytes = QByteArray::fromHex(dump.toLatin1());
        if (lines[i] != QLatin1String("OnRead") || !lines[i + 1].startsWith(kReceivePrefix) ||
            bytes.isEmpty() || bytes.size() > 1000 || dump != hexDump(bytes)) {
            reads.fault = QStringLiteral("read %1: %2 / %3").arg(i / 2).arg(lines[i], lines[i + 1]);
            break;
        }
        reads.sizes.append(int(bytes.size()));
        reads.bytes += bytes;
    }
    return reads;
}

// A listener whose accept queue is already full: the kernel drops the SYN of
// any further connect, so an attempt to it stays pending until release()
// takes the connection that fills the queue.
class BlockedListener {
public:
    BlockedListener()
    {
        m_listener = listenOnLoopback(0, &m_port);
        if (m_listener != kNoRawSocket)
            m_filler = connectToLoopback(m_port);
    }
    ~BlockedListener()
    {
        for (RawSocket socket : {m_accepted, m_filler, m_listener})
            if (socket != kNoRawSocket)
                closeRawSocket(socket);
    }
    BlockedListener(const BlockedListener &) = delete;
    BlockedListener &operator=(const BlockedListener &) = delete;

    bool ok() const { return m_filler != kNoRawSocket; }
    quint16 port() const { return m_port; }
    // Frees the queue: the pending attempt's next SYN gets through.
    bool release()
    {
        m_accepted = acceptConnection(m_listener);
        return m_accepted != kNoRawSocket;
    }

private:
    RawSocket m_listener = kNoRawSocket;
    RawSocket m_filler = kNoRawSocket;
    RawSocket m_accepted = kNoRawSocket;
    quint16 m_port = 0;
};
} // namespace

class tst_client_connection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QVERIFY(WindowDriver::errorBoxes().isEmpty()); }
    void cleanup() { WindowDriver::dismissErrors(); }

    void connectLogsInOrderAndEnablesSend()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(!ui->sendButton->isEnabled());
        QVERIFY(!ui->sendModeBox->isEnabled());

        ui.pressConnect("127.0.0.1", QString::number(device.port()));
        // The connecting event runs inside the press; the outcome comes later.
        QCOMPARE(ui.newLines(), QStringList{"OnConnecting"});
        QCOMPARE(ui.status(), QString("Disconnected"));

        QTRY_COMPARE(ui.newLines(), kConnected);
        QCOMPARE(ui.status(), QString("Connected"));
        QVERIFY(ui->sendButton->isEnabled());
        QVERIFY(ui->sendModeBox->isEnabled());
        QCOMPARE(device.connectionCount(), 1);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void refusedConnectionShowsAsyncErrorOnly()
    {
        PeerServer device;
        WindowDriver ui;
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        // Whatever the status says, a refusal leaves it alone.
        ui.setText(ui->statusEdit, "before");
        ui.pressConnect("127.0.0.1", QString::number(port));
        QTRY_COMPARE(WindowDriver::errorTexts(),
                     QStringList{asyncSocketErrorBox(kConnectionRefusedCode)});
        QCOMPARE(ui.newLines(), QStringList{"OnConnecting"});
        QCOMPARE(ui.status(), QString("before"));
        QVERIFY(!ui->sendButton->isEnabled());
        QVERIFY(!ui->clientSocket->active());
        WindowDriver::dismissErrors();

        // The same fields again: a new attempt, refused the same way.
        ui.click(ui->connectButton);
        QTRY_COMPARE(WindowDriver::errorTexts(),
                     QStringList{asyncSocketErrorBox(kConnectionRefusedCode)});
        QCOMPARE(ui.newLines(), (QStringList{"OnConnecting", "OnConnecting"}));
        QCOMPARE(ui.status(), QString("before"));
        WindowDriver::dismissErrors();

        // And towards a device that listens, the next press connects.
        ui.markLog();
        ui.setText(ui->portEdit, QString::number(device.port()));
        ui.click(ui->connectButton);
        QTRY_COMPARE(ui.newLines(), kConnected);
        QCOMPARE(ui.status(), QString("Connected"));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void peerClosesCleanly()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        device.closeConnection();
        QTRY_COMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(ui->sendButton->isEnabled());
        QVERIFY(ui->sendModeBox->isEnabled());
        QVERIFY(!ui->clientSocket->active());
        QVERIFY(WindowDriver::errorTexts().isEmpty());

        // The connection is gone: a send takes nothing and raises nothing.
        const SendOutcome sent = sendDirect(ui.window(), kAnswer);
        QVERIFY2(!sent.raised, qPrintable(sent.message));
        QCOMPARE(sent.result, 0);

        // Disconnect now only disables Send.
        ui.click(ui->disconnectButton);
        QVERIFY(!ui->sendButton->isEnabled());
        QVERIFY(ui->sendModeBox->isEnabled());
        letEventsRun(kQueuedEventsMs);
        QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
        QVERIFY(device.received().isEmpty());
    }

    void peerResetLeavesConnectionMarkedEstablished()
    {
        if (runsUnderWine())
            QSKIP(kWineHidesResets);
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        device.resetConnection();
        QTRY_COMPARE(WindowDriver::errorTexts(),
                     QStringList{asyncSocketErrorBox(kConnectionResetCode)});
        QVERIFY(ui.newLines().isEmpty());
        QCOMPARE(ui.status(), QString("Connected"));
        QVERIFY(ui->sendButton->isEnabled());
        QVERIFY(ui->clientSocket->active());
        WindowDriver::dismissErrors();

        // Still counted as connected: Connect with the same fields does nothing.
        ui.click(ui->connectButton);
        letEventsRun(kQueuedEventsMs);
        QVERIFY(ui.newLines().isEmpty());
        QVERIFY(WindowDriver::errorTexts().isEmpty());
        QCOMPARE(ui.status(), QString("Connected"));
        QCOMPARE(device.connectionCount(), 1);

        ui.click(ui->disconnectButton);
        QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(!ui->sendButton->isEnabled());
        letEventsRun(kQueuedEventsMs);
        QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void sendAfterResetDisconnectsAndReports()
    {
        if (runsUnderWine())
            QSKIP(kWineHidesResets);
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device.port()));
        device.resetConnection();
        QTRY_COMPARE(WindowDriver::errorTexts(),
                     QStringList{asyncSocketErrorBox(kConnectionResetCode)});
        WindowDriver::dismissErrors();
        ui.markLog();

        // The peer has gone: the send fails (and must not end the process by SIGPIPE).
        ui.sendFrame("00 01 00 00 00 06 FE 03 00 00 00 01");
        const QStringList boxes = WindowDriver::errorTexts();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(isFailedSendBox(boxes.front()), qPrintable(boxes.front()));
        QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(!ui->clientSocket->active());
        WindowDriver::dismissErrors();

        // The connection is gone now: a further send takes nothing, silently.
        const SendOutcome sent = sendDirect(ui.window(), kAnswer);
        QVERIFY2(!sent.raised, qPrintable(sent.message));
        QCOMPARE(sent.result, 0);
    }

    void connectAgainWhileConnected_data()
    {
        QTest::addColumn<QString>("firstIp");
        QTest::addColumn<QString>("againIp");
        // {port} stands for the device's port.
        QTest::addColumn<QString>("againPort");
        QTest::addColumn<bool>("refused");
        auto row = [](const char *name, const char *firstIp, const char *againIp,
                      const char *againPort, bool refused) {
            QTest::newRow(name) << QString(firstIp) << QString(againIp) << QString(againPort)
                                << refused;
        };

        row("same fields", "127.0.0.1", "127.0.0.1", "{port}", false);
        row("same port spelt otherwise", "127.0.0.1", "127.0.0.1", "+{port}", false);
        // 0x7f.0.0.1 is 127.0.0.1 in dotted notation; only the letters' case differs.
        row("address in other case", "0x7f.0.0.1", "0X7F.0.0.1", "{port}", false);
        row("other address", "127.0.0.1", "127.0.0.2", "{port}", true);
        row("other port", "127.0.0.1", "127.0.0.1", "1", true);
        row("other number, same low bits", "127.0.0.1", "127.0.0.1", "{port65536}", true);
    }

    void connectAgainWhileConnected()
    {
        QFETCH(QString, firstIp);
        QFETCH(QString, againIp);
        QFETCH(QString, againPort);
        QFETCH(bool, refused);

        PeerServer device;
        WindowDriver ui;
        ui.pressConnect(firstIp, QString::number(device.port()));
        QTRY_COMPARE(ui.newLines(), kConnected);
        ui.markLog();

        againPort.replace("{port65536}", QString::number(device.port() + 65536))
            .replace("{port}", QString::number(device.port()));
        ui.pressConnect(againIp, againPort);
        QCOMPARE(WindowDriver::errorTexts(), refused ? QStringList{kBusy} : QStringList{});

        // The connection carries on, even behind the box: the device's data
        // arrives, and that is all the log gained.
        device.send(kAnswer);
        QTRY_COMPARE(ui.newLines(), (QStringList{"OnRead", kReceivePrefix + hexDump(kAnswer)}));
        QCOMPARE(ui.status(), QString("Connected"));
        QVERIFY(ui->sendButton->isEnabled());
        QVERIFY(ui->clientSocket->active());
        QCOMPARE(device.connectionCount(), 1);
        QCOMPARE(WindowDriver::errorTexts(), refused ? QStringList{kBusy} : QStringList{});
        WindowDriver::dismissErrors();
    }

    void disconnectWhileConnected()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        // Bytes already on their way when Disconnect is pressed are never reported.
        device.send(kAnswer);
        ui.click(ui->disconnectButton);
        QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(!ui->sendButton->isEnabled());
        QVERIFY(ui->sendModeBox->isEnabled());
        QVERIFY(!ui->clientSocket->active());

        // The device's own socket is asked as well: under Wine, Qt can miss
        // a close that comes while it selects the socket's events anew.
        QTRY_VERIFY(!device.connection() ||
                    device.connection()->state() == QAbstractSocket::UnconnectedState ||
                    connectionEnded(device.connection()->socketDescriptor()));

        const SendOutcome sent = sendDirect(ui.window(), kAnswer);
        QVERIFY2(!sent.raised, qPrintable(sent.message));
        QCOMPARE(sent.result, 0);
        letEventsRun(kQueuedEventsMs);
        QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QVERIFY(device.received().isEmpty());
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void idleWindowDisconnectAndSendDoNothing()
    {
        PeerServer device;
        WindowDriver ui;
        const SendOutcome sent = sendDirect(ui.window(), kAnswer);
        QVERIFY2(!sent.raised, qPrintable(sent.message));
        QCOMPARE(sent.result, 0);

        ui.click(ui->disconnectButton);
        letEventsRun(kQueuedEventsMs);
        QVERIFY(ui.newLines().isEmpty());
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(!ui->sendButton->isEnabled());
        QVERIFY(!ui->sendModeBox->isEnabled());
        QCOMPARE(device.connectionCount(), 0);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void disconnectWhilePendingLeavesAttempt()
    {
        BlockedListener device;
        QVERIFY(device.ok());
        WindowDriver ui;
        ui.pressConnect("127.0.0.1", QString::number(device.port()));
        QCOMPARE(ui.newLines(), QStringList{"OnConnecting"});

        // Pending: nothing is established, so a send takes nothing.
        const SendOutcome sent = sendDirect(ui.window(), kAnswer);
        QVERIFY2(!sent.raised, qPrintable(sent.message));
        QCOMPARE(sent.result, 0);

        ui.click(ui->disconnectButton);
        QCOMPARE(ui.newLines(), QStringList{"OnConnecting"});
        QVERIFY(!ui->sendButton->isEnabled());
        QCOMPARE(ui.status(), QString("Disconnected"));

        // The attempt was not cancelled: once the device takes it, it stands.
        QVERIFY(device.release());
        QTRY_COMPARE_WITH_TIMEOUT(ui.newLines(), kConnected, 15000);
        QCOMPARE(ui.status(), QString("Connected"));
        QVERIFY(ui->sendButton->isEnabled());
        QVERIFY(ui->sendModeBox->isEnabled());
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void connectWhilePendingStartsAnotherAttempt()
    {
        BlockedListener stuck;
        QVERIFY(stuck.ok());
        PeerServer device;
        WindowDriver ui;
        ui.pressConnect("127.0.0.1", QString::number(stuck.port()));
        QCOMPARE(ui.newLines(), QStringList{"OnConnecting"});

        // Not active while pending, so another port may be stored and tried.
        ui.setText(ui->portEdit, QString::number(device.port()));
        ui.click(ui->connectButton);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
        QCOMPARE(ui.newLines(), (QStringList{"OnConnecting", "OnConnecting"}));
        QTRY_COMPARE(ui.newLines(),
                     (QStringList{"OnConnecting", "OnConnecting", "OnConnect", "OnWrite"}));
        QCOMPARE(ui.status(), QString("Connected"));
        QCOMPARE(device.connectionCount(), 1);

        // The new connection is the live one: the device's data arrives on it.
        ui.markLog();
        device.send(kAnswer);
        QTRY_COMPARE(ui.newLines(), (QStringList{"OnRead", kReceivePrefix + hexDump(kAnswer)}));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void receiveChunk()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        device.send(QByteArray::fromHex("000000000005FE03020000"));
        QTRY_COMPARE(ui.newLines(),
                     (QStringList{"OnRead", "-Receive-  00 00 00 00 00 05 FE 03 02 00 00 "}));
        QCOMPARE(ui.status(), QString("Connected"));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void receiveFloodLosesNothing_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("exactly one buffer") << 1000;
        QTest::newRow("2500 bytes") << 2500;
        QTest::newRow("5 buffers and 1 byte") << 5001;
        QTest::newRow("20 buffers and 999 bytes") << 20999;
    }

    void receiveFloodLosesNothing()
    {
        QFETCH(int, size);
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));
        int notifications = 0;
        ui->clientSocket->onRead = [&, handler = ui->clientSocket->onRead] {
            ++notifications;
            handler();
        };

        // Everything waits before the window looks: each read can take a
        // whole buffer, and one notification many reads.
        const QByteArray flood = patternBytes(size);
        device.send(flood);
        QVERIFY(waitUntilWaiting(ui.window(), size));
        Reads reads;
        QStringList lines;
        QVERIFY(QTest::qWaitFor(
            [&] {
                lines = ui.newLines();
                reads = readsIn(lines);
                return !reads.fault.isEmpty() || reads.bytes.size() >= size;
            },
            10000));
        letEventsRun(kQueuedEventsMs);
        lines = ui.newLines();
        reads = readsIn(lines);

        // Whole buffers, then the rest: no read took more than waited, none
        // came back empty, and every byte is there once, in order.
        QVERIFY2(reads.fault.isEmpty(), qPrintable(reads.fault));
        QCOMPARE(reads.bytes, flood);
        QCOMPARE(lines.size(), 2 * reads.sizes.size());
        QList<int> expected(size / 1000, 1000);
        if (size % 1000 != 0)
            expected.append(size % 1000);
        QCOMPARE(reads.sizes, expected);
        QVERIFY2(reads.sizes.size() == 1 || notifications < reads.sizes.size(),
                 qPrintable(QStringLiteral("%1 reads in %2 notifications")
                                .arg(reads.sizes.size())
                                .arg(notifications)));
        QCOMPARE(ui.status(), QString("Connected"));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void deviceSendsAndClosesAtOnce_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("one answer") << 11;
        // More than one read takes: the close waits for the last of them.
        QTest::newRow("2500 bytes") << 2500;
        // Reads one notification takes together: the close still comes
        // after the last of them.
        QTest::newRow("20 buffers and 1 byte, waiting at once") << 20001;
    }

    void deviceSendsAndClosesAtOnce()
    {
        QFETCH(int, size);
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        const QByteArray bytes = patternBytes(size);
        device.send(bytes);
        device.closeConnection();
        if (size > 10000)
            QVERIFY(waitUntilWaiting(ui.window(), size));

        // Every byte is logged, read by read, and only then the close, once.
        QTRY_VERIFY(ui.newLines().contains(QStringLiteral("OnDisconnect")));
        letEventsRun(kQueuedEventsMs);
        const QStringList lines = ui.newLines();
        QCOMPARE(lines.count(QStringLiteral("OnDisconnect")), 1);
        QCOMPARE(lines.constLast(), QStringLiteral("OnDisconnect"));
        QCOMPARE(lines.size() % 2, 1);
        const Reads reads = readsIn(lines.mid(0, lines.size() - 1));
        QVERIFY2(reads.fault.isEmpty(), qPrintable(reads.fault));
        QCOMPARE(reads.bytes, bytes);
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void emptyAddress()
    {
        PeerServer device;
        WindowDriver ui;
        ui.setText(ui->statusEdit, "before");
        ui.pressConnect("", QString::number(device.port()));
        QCOMPARE(WindowDriver::errorTexts(), QStringList{"No address specified."});
        QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QCOMPARE(ui.status(), QString("Disconnected"));
        letEventsRun(kQueuedEventsMs);
        QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        QCOMPARE(device.connectionCount(), 0);
        QVERIFY(!ui->sendButton->isEnabled());
    }

    void hostNameIsNotLookedUp()
    {
        // Were the name looked up, the attempt would reach this device.
        PeerServer device;
        WindowDriver ui;
        ui.pressConnect("localhost", QString::number(device.port()));

        QTRY_COMPARE(WindowDriver::errorTexts().size(), 1);
        const QString box = WindowDriver::errorTexts().front();
        const QStringList lines = ui.newLines();
        QVERIFY(!lines.contains("OnConnect"));
        if (box.startsWith("Windows socket error")) {
            // The system refuses 255.255.255.255 at once: Linux as unreachable,
            // Windows as no address to connect to.
            const bool refusedAtOnce =
                box == socketCallErrorBox(kNetworkUnreachableCode, "connect") ||
                box == socketCallErrorBox(kAddressNotAvailableCode, "connect");
            QVERIFY2(refusedAtOnce, qPrintable(box));
            QCOMPARE(lines, (QStringList{"OnConnecting", "OnDisconnect"}));
            QCOMPARE(ui.status(), QString("Disconnected"));
        } else {
            QVERIFY2(
                QRegularExpression("^Asynchronous socket error \\d+\\.$").match(box).hasMatch(),
                qPrintable(box));
            QCOMPARE(lines, QStringList{"OnConnecting"});
        }
        letEventsRun(kQueuedEventsMs);
        QVERIFY(!ui.newLines().contains("OnConnect"));
        QCOMPARE(device.connectionCount(), 0);
        QVERIFY(!ui->clientSocket->active());
    }

    void invalidPortText_data() { addNotAnIntegerRows("port", QStringLiteral("502")); }

    void invalidPortText()
    {
        QFETCH(QString, port);
        WindowDriver ui;
        ui.pressConnect("127.0.0.1", port);
        QCOMPARE(WindowDriver::errorTexts(), QStringList{notAnIntegerBox(port)});
        letEventsRun(kQueuedEventsMs);
        QVERIFY(ui.newLines().isEmpty());
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(!ui->clientSocket->active());
    }

    void portSpellings_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("leading blanks") << "  {dec}";
        QTest::newRow("plus sign") << "+{dec}";
        QTest::newRow("leading zero") << "0{dec}";
        QTest::newRow("dollar hex") << "${hex}";
        QTest::newRow("0x hex") << "0x{HEX}";
        QTest::newRow("port + 65536") << "{plus}";
        QTest::newRow("port - 65536") << "{minus}";
    }

    void portSpellings()
    {
        QFETCH(QString, spelling);
        PeerServer device;
        const int port = device.port();
        spelling.replace("{dec}", QString::number(port))
            .replace("{hex}", QString::number(port, 16))
            .replace("{HEX}", QString::number(port, 16).toUpper())
            .replace("{plus}", QString::number(port + 65536))
            .replace("{minus}", QString::number(port - 65536));

        WindowDriver ui;
        ui.pressConnect("127.0.0.1", spelling);
        QTRY_COMPARE(ui.newLines(), kConnected);
        QCOMPARE(ui.status(), QString("Connected"));
        QTRY_COMPARE(device.connectionCount(), 1);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }
};

QTEST_MAIN(tst_client_connection)
#include "tst_client_connection.moc"
