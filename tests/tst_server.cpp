// SPDX-License-Identifier: MIT
// The server role, driven through the real window: choosing Server and Client,
// and what peers on 127.0.0.1 see and leave in the log once the window listens.

#include "net/client_socket.h"
#include "net/server_socket.h"
#include "support/error_texts.h"
#include "support/loopback_peer.h"
#include "support/modbus_frames.h"
#include "support/raw_sockets.h"
#include "support/window_driver.h"
#include "support/wine.h"
#include "ui/labeled_edit.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace {

// Each read holds the window for 500 ms before it answers.
constexpr int kReplyDelayMs = 500;
// Bounded waits that cover a few such pauses.
constexpr int kWaitMs = 5000;

const QString kHelpRequestLine = QStringLiteral("00 00 00 00 00 06 FE 03 00 00 00 01 ");
// What a peer leaves in the log as it is accepted.
const QStringList kAccepted = {"OnGetThread", "OnClientConnect", "OnAccept", "OnClientWrite"};

// The names of the connection controls that are enabled, in the window's order.
QStringList enabledControls(WindowDriver &ui)
{
    QStringList names;
    for (const char *name : {"ipEdit", "portEdit", "connectButton", "frameEdit", "sendButton",
                             "disconnectButton", "sendModeBox", "cycleEdit"}) {
        if (ui.find<QWidget>(QLatin1String(name))->isEnabled())
            names.append(QLatin1String(name));
    }
    return names;
}

// The window in the server role with two peers connected to it.
struct TwoPeers {
    WindowDriver ui;
    const quint16 port = ui.chooseServer();
    PeerClient first{port};
    PeerClient second{port};

    // Waits until the window has accepted both; newLines() then starts after
    // their acceptance.
    bool accepted()
    {
        if (!ui.waitAccepted({&first, &second}))
            return false;
        ui.markLog();
        return true;
    }
};

// A peer of raw sockets, for what a Qt socket does not do: keep its end open
// after the server closed, or act while the window's thread is held.
struct RawPeer {
    RawSocket socket;

    explicit RawPeer(quint16 port)
        : socket(connectToLoopback(port))
    {
    }
    ~RawPeer() { close(); }
    void close()
    {
        if (socket != kNoRawSocket)
            closeRawSocket(std::exchange(socket, kNoRawSocket));
    }
    // Waits, running the window meanwhile, until something can be read.
    bool waitReadable() const
    {
        return QTest::qWaitFor([this] { return ::waitReadable(socket, 0); }, kWaitMs);
    }
    QByteArray receive() const
    {
        char buffer[256];
        const qint64 count = receiveRaw(socket, buffer, sizeof buffer);
        return QByteArray(buffer, int(std::max<qint64>(count, 0)));
    }
};

// The controls enabled at start, with no client connection.
const QStringList kClientControls = {"ipEdit",    "portEdit",         "connectButton",
                                     "frameEdit", "disconnectButton", "cycleEdit"};

} // namespace

class tst_server : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersEveryChunkWithCannedReply_data();
    void answersEveryChunkWithCannedReply();
    void oneWriteIsAnsweredOncePerRead_data();
    void oneWriteIsAnsweredOncePerRead();
    void peersAreAnsweredOneAfterAnother();
    void closingPeerIsLoggedAfterItsRequest_data();
    void closingPeerIsLoggedAfterItsRequest();
    void peerResetIsReportedAndServerCarriesOn();
    void choosingClientClosesPeersSilently();
    void choosingServer_data();
    void choosingServer();
    void portInUseIsReportedAndRetried();
    void invalidPortIsReported_data();
    void invalidPortIsReported();
    void portSpellings_data();
    void portSpellings();
    void cycleKeepsLoggingInServerMode();
    void listensAgainOnSamePortAfterExchange_data();
    void listensAgainOnSamePortAfterExchange();
    void anotherWindowCannotTakeTheListeningPort();
    void peerThatClosedWhileQueuedIsReleased();
};

void tst_server::answersEveryChunkWithCannedReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("line");

    auto row = [](const char *name, const QString &line) {
        QTest::newRow(name) << QByteArray::fromHex(line.toLatin1()) << line;
    };
    row("help-text read", kHelpRequestLine);
    row("transaction 00 07", "00 07 00 00 00 06 FE 03 00 00 00 01 ");
    row("unit 01", "00 00 00 00 00 06 01 03 00 00 00 01 ");
    row("function 06", "00 00 00 00 00 06 FE 06 00 01 12 34 ");
    row("function 10, ten registers",
        "00 00 00 00 00 1B FE 10 00 00 00 0A 14 "
        "00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A ");
    QTest::newRow("hello") << QByteArray("hello") << QStringLiteral("68 65 6C 6C 6F ");
}

void tst_server::answersEveryChunkWithCannedReply()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, line);

    WindowDriver ui;
    const quint16 port = ui.chooseServer();
    QVERIFY(port != 0);
    QCOMPARE(ui.newLines(), QStringList{"OnListen"});

    PeerClient peer(port);
    QVERIFY(ui.waitAccepted({&peer}));
    const qint64 sentAt = peer.clock.elapsed();
    peer.send(request);

    QTRY_COMPARE_WITH_TIMEOUT(peer.received().size(), cannedReply().size(), kWaitMs);
    // Read holding registers, unit 0xFE, transaction 0: one register, value 0.
    QCOMPARE(peer.received(), QByteArray::fromHex("000000000005FE03020000"));
    const qint64 delay = peer.arrivalTimes().constFirst() - sentAt;
    QVERIFY2(delay >= kReplyDelayMs, qPrintable(QStringLiteral("reply after %1 ms").arg(delay)));
    QCOMPARE(ui.newLines(),
             (QStringList{"OnListen"} + kAccepted + QStringList{"OnClientRead", line}));
}

void tst_server::oneWriteIsAnsweredOncePerRead_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArrayList>("reads");

    const QByteArray second = QByteArray::fromHex("000100000006FE0300100002");
    QTest::newRow("two requests in one write: one read")
        << kHelpRequest + second << QByteArrayList{kHelpRequest + second};
    // The server reads at most 1000 bytes at a time.
    QByteArray chunk(1500, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i % 251);
    QTest::newRow("1500 bytes: two reads")
        << chunk << QByteArrayList{chunk.left(1000), chunk.mid(1000)};
}

void tst_server::oneWriteIsAnsweredOncePerRead()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArrayList, reads);

    WindowDriver ui;
    PeerClient peer(ui.chooseServer());
    QVERIFY(ui.waitAccepted({&peer}));
    ui.markLog();

    peer.send(chunk);

    const QByteArray replies = cannedReply().repeated(reads.size());
    QTRY_COMPARE_WITH_TIMEOUT(peer.received(), replies, kWaitMs);
    // One answer a read: nothing more follows.
    QVERIFY(!QTest::qWaitFor([&] { return peer.received().size() > replies.size(); }, 1500));
    QStringList lines;
    for (const QByteArray &read : reads)
        lines << QStringLiteral("OnClientRead") << hexDump(read);
    QCOMPARE(ui.newLines(), lines);
}

void tst_server::peersAreAnsweredOneAfterAnother()
{
    TwoPeers server;
    QVERIFY(server.accepted());

    const QByteArray secondRequest = QByteArray::fromHex("000900000006FE0300000001");
    const qint64 firstSentAt = server.first.clock.elapsed();
    server.first.send(kHelpRequest);
    const qint64 secondSentAt = server.second.clock.elapsed();
    server.second.send(secondRequest);

    QTRY_VERIFY_WITH_TIMEOUT(server.first.received().size() >= cannedReply().size() &&
                                 server.second.received().size() >= cannedReply().size(),
                             kWaitMs);
    QCOMPARE(server.first.received(), cannedReply());
    QCOMPARE(server.second.received(), cannedReply());

    // Both requests were waiting before either was read, so the later reply
    // comes after two pauses.
    const qint64 firstDelay = server.first.arrivalTimes().constFirst() - firstSentAt;
    const qint64 secondDelay = server.second.arrivalTimes().constFirst() - secondSentAt;
    const QString delays =
        QStringLiteral("replies after %1 and %2 ms").arg(firstDelay).arg(secondDelay);
    QVERIFY2(std::min(firstDelay, secondDelay) >= kReplyDelayMs, qPrintable(delays));
    QVERIFY2(std::max(firstDelay, secondDelay) >= 2 * kReplyDelayMs, qPrintable(delays));

    const QStringList lines = server.ui.newLines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.count("OnClientRead"), 2);
    QVERIFY(lines.contains(kHelpRequestLine));
    QVERIFY(lines.contains(hexDump(secondRequest)));
}

void tst_server::closingPeerIsLoggedAfterItsRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("silent peer") << QByteArray();
    QTest::newRow("request, then close") << kHelpRequest;
}

void tst_server::closingPeerIsLoggedAfterItsRequest()
{
    QFETCH(QByteArray, request);
    QStringList lines = QStringList{"OnListen"} + kAccepted;
    if (!request.isEmpty())
        lines << "OnClientRead" << hexDump(request);
    lines << "OnClientDisconnet";

    WindowDriver ui;
    PeerClient peer(ui.chooseServer());
    QVERIFY(ui.waitAccepted({&peer}));

    if (!request.isEmpty())
        peer.send(request);
    peer.close();

    QTRY_COMPARE_WITH_TIMEOUT(ui.newLines(), lines, kWaitMs);
    QVERIFY(WindowDriver::errorTexts().isEmpty());
}

void tst_server::peerResetIsReportedAndServerCarriesOn()
{
    if (runsUnderWine())
        QSKIP(kWineHidesResets);
    WindowDriver ui;
    const quint16 port = ui.chooseServer();
    PeerClient resetting(port);
    QVERIFY(ui.waitAccepted({&resetting}));
    ui.markLog();

    resetting.reset();

    QTRY_COMPARE(WindowDriver::errorTexts(),
                 QStringList{asyncSocketErrorBox(kConnectionResetCode)});
    WindowDriver::dismissErrors();

    // Another peer is still served, and the reset one is never reported closed.
    PeerClient other(port);
    QVERIFY(ui.waitAccepted({&other}));
    other.send(kHelpRequest);
    QTRY_COMPARE_WITH_TIMEOUT(other.received(), cannedReply(), kWaitMs);
    QTest::qWait(200);
    QCOMPARE(ui.newLines(), (kAccepted + QStringList{"OnClientRead", kHelpRequestLine}));
    QVERIFY(WindowDriver::errorTexts().isEmpty());
}

void tst_server::choosingClientClosesPeersSilently()
{
    TwoPeers server;
    QVERIFY(server.accepted());

    server.ui.click(server.ui->clientModeButton);

    QVERIFY(!server.ui->serverModeButton->isChecked());
    QVERIFY(!server.ui->serverSocket->active());
    QTRY_VERIFY(server.first.sawClose() && server.second.sawClose());
    QCOMPARE(server.ui.newLines(), QStringList());
    QCOMPARE(server.ui.status(), QStringLiteral("Disconnected"));
    QCOMPARE(enabledControls(server.ui), kClientControls);

    // Nobody listens any more.
    PeerClient late(server.port);
    QTRY_COMPARE(late.socket().state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(late.socket().error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(server.ui.newLines(), QStringList());
}

void tst_server::choosingServer_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("statuses");

    QTest::newRow("client connected") << true << QStringList{"OnDisconnect", "OnListen"}
                                      << QStringList{"Disconnected", "Listening"};
    QTest::newRow("no client connection")
        << false << QStringList{"OnListen"} << QStringList{"Listening"};
}

void tst_server::choosingServer()
{
    QFETCH(bool, connected);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, statuses);

    PeerServer device;
    WindowDriver ui;
    if (connected)
        QVERIFY(ui.connectTo(device.port()));
    ui.markLog();
    QSignalSpy statusSpy(ui->statusEdit, &QLineEdit::textChanged);

    QVERIFY(ui.chooseServer() != 0);

    QCOMPARE(ui.newLines(), lines);
    QStringList seen;
    for (const QList<QVariant> &arguments : statusSpy)
        seen.append(arguments.at(0).toString());
    QCOMPARE(seen, statuses);
    QVERIFY(ui->serverModeButton->isChecked());
    QVERIFY(!ui->clientModeButton->isChecked());
    QVERIFY(ui->serverSocket->active());
    QVERIFY(!ui->clientSocket->active());

    QCOMPARE(enabledControls(ui), (QStringList{"portEdit", "cycleEdit"}));

    if (connected)
        QTRY_COMPARE(device.connection()->state(), QAbstractSocket::UnconnectedState);
}

void tst_server::portInUseIsReportedAndRetried()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, 0));
    const quint16 port = other.serverPort();

    WindowDriver ui;
    QCOMPARE(ui.chooseServer(QString::number(port)), quint16(0));

    QTRY_COMPARE(WindowDriver::errorTexts(),
                 QStringList{socketCallErrorBox(kAddressInUseCode, "bind")});
    QCOMPARE(ui.newLines(), QStringList());
    QCOMPARE(ui.status(), QStringLiteral("Disconnected"));
    QCOMPARE(enabledControls(ui), kClientControls);
    QVERIFY(ui->serverModeButton->isChecked());
    QVERIFY(!ui->serverSocket->active());
    WindowDriver::dismissErrors();

    // Server is already checked: clicking it again runs nothing.
    ui.click(ui->serverModeButton);
    QCoreApplication::processEvents();
    QVERIFY(WindowDriver::errorTexts().isEmpty());
    QCOMPARE(ui.newLines(), QStringList());
    QVERIFY(!ui->serverSocket->active());

    // Client, then Server, tries again, and now the port is free.
    other.close();
    ui.click(ui->clientModeButton);
    ui.click(ui->serverModeButton);
    QVERIFY(WindowDriver::errorTexts().isEmpty());
    QCOMPARE(ui.newLines(), QStringList{"OnListen"});
    QCOMPARE(ui.status(), QStringLiteral("Listening"));
    QCOMPARE(ui->serverSocket->localPort(), int(port));
}

void tst_server::invalidPortIsReported_data()
{
    addNotAnIntegerRows("port", QStringLiteral("502"));
}

void tst_server::invalidPortIsReported()
{
    QFETCH(QString, port);

    WindowDriver ui;
    ui.chooseServer(port);

    QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{notAnIntegerBox(port)});
    QVERIFY(ui->serverModeButton->isChecked());
    QVERIFY(!ui->serverSocket->active());
    QCOMPARE(ui.newLines(), QStringList());
    QCOMPARE(ui.status(), QStringLiteral("Disconnected"));
    QCOMPARE(enabledControls(ui), kClientControls);
    WindowDriver::dismissErrors();
}

void tst_server::portSpellings_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("base");

    // Only the low 16 bits of the number choose the port.
    QTest::newRow("P + 65536") << QString() << qint64(65536) << 10;
    QTest::newRow("P - 65536") << QString() << qint64(-65536) << 10;
    QTest::newRow("$ and hex of P + 65536") << QStringLiteral("$") << qint64(65536) << 16;
}

void tst_server::portSpellings()
{
    QFETCH(QString, prefix);
    QFETCH(qint64, offset);
    QFETCH(int, base);

    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString text = prefix + QString::number(qint64(port) + offset, base).toUpper();

    WindowDriver ui;
    QCOMPARE(ui.chooseServer(text), port);
    QCOMPARE(ui.newLines(), QStringList{"OnListen"});
    PeerClient peer(port);
    QVERIFY(ui.waitAccepted({&peer}));
}

void tst_server::cycleKeepsLoggingInServerMode()
{
    const QString sendLine = QStringLiteral("-Send-       00 01");

    PeerServer device;
    WindowDriver ui;
    QVERIFY(ui.connectTo(device.port()));
    ui.setText(ui->frameEdit, QStringLiteral("00 01"));
    ui.setText(ui->cycleEdit, QStringLiteral("20"));
    ui.click(ui->autoButton);
    QTRY_VERIFY(ui.newLines().contains(sendLine));

    ui.markLog();
    QVERIFY(ui.chooseServer() != 0);
    QCOMPARE(ui.newLines(), (QStringList{"OnDisconnect", "OnListen"}));
    ui.markLog();

    // Manual cannot be chosen while the Send box is disabled: the cycle goes on.
    ui.click(ui->manualButton);
    QTRY_VERIFY(ui.newLines().size() >= 3);
    for (const QString &line : ui.newLines())
        QCOMPARE(line, sendLine);
    QVERIFY(ui->autoButton->isChecked());
    QCOMPARE(ui.status(), QStringLiteral("Listening"));
    QVERIFY(ui->serverSocket->active());
}

void tst_server::listensAgainOnSamePortAfterExchange_data()
{
    QTest::addColumn<bool>("peerKeepsItsEnd");
    QTest::addColumn<bool>("newWindow");

    // The server closes first: its end of the connection waits in FIN_WAIT_2
    // while the peer keeps its end open, else in TIME_WAIT.
    QTest::newRow("peer closed its end, Server again") << false << false;
    QTest::newRow("peer keeps its end open, Server again") << true << false;
    QTest::newRow("peer closed its end, a new window") << false << true;
    QTest::newRow("peer keeps its end open, a new window") << true << true;
}

void tst_server::listensAgainOnSamePortAfterExchange()
{
    QFETCH(bool, peerKeepsItsEnd);
    QFETCH(bool, newWindow);

    const quint16 port = freePort();
    QVERIFY(port != 0);

    auto ui = std::make_unique<WindowDriver>();
    QCOMPARE(ui->chooseServer(QString::number(port)), port);
    RawPeer peer(port);
    QVERIFY(peer.socket != kNoRawSocket);
    QVERIFY(sendRaw(peer.socket, kHelpRequest) == kHelpRequest.size());
    QVERIFY(peer.waitReadable());
    QCOMPARE(peer.receive(), cannedReply());

    // Client, or closing the window, closes the peer's connection from our side.
    if (newWindow)
        ui.reset();
    else
        ui->click((*ui)->clientModeButton);
    QTRY_VERIFY_WITH_TIMEOUT(connectionEnded(peer.socket), kWaitMs);
    // In order, not with a reset: the peer reads the end.
    char byte;
    QCOMPARE(receiveRaw(peer.socket, &byte, 1), qint64(0));
    if (!peerKeepsItsEnd)
        peer.close();
    if (newWindow)
        ui = std::make_unique<WindowDriver>();
    ui->markLog();

    if (newWindow)
        QCOMPARE(ui->chooseServer(QString::number(port)), port);
    else
        ui->click((*ui)->serverModeButton);

    QVERIFY(WindowDriver::errorTexts().isEmpty());
    QCOMPARE(ui->newLines(), QStringList{"OnListen"});
    QCOMPARE((*ui)->serverSocket->localPort(), int(port));
    PeerClient next(port);
    QVERIFY(ui->waitAccepted({&next}));
}

void tst_server::anotherWindowCannotTakeTheListeningPort()
{
    WindowDriver first;
    const quint16 port = first.chooseServer();
    QVERIFY(port != 0);

    WindowDriver second;
    QCOMPARE(second.chooseServer(QString::number(port)), quint16(0));
    QTRY_COMPARE(WindowDriver::errorTexts(),
                 QStringList{socketCallErrorBox(kAddressInUseCode, "bind")});
    QVERIFY(!second->serverSocket->active());
    WindowDriver::dismissErrors();

    // The port's peers still come to the first.
    first.markLog();
    PeerClient peer(port);
    QVERIFY(first.waitAccepted({&peer}));
    QCOMPARE(second.newLines(), QStringList());
}

void tst_server::peerThatClosedWhileQueuedIsReleased()
{
    using namespace std::chrono_literals;
    const QByteArray queuedRequest = QByteArray::fromHex("000900000006FE0300000001");

    WindowDriver ui;
    const quint16 port = ui.chooseServer();
    QVERIFY(port != 0);
    RawPeer first(port);
    QVERIFY(first.socket != kNoRawSocket);
    QTRY_VERIFY_WITH_TIMEOUT(ui.newLines().endsWith("OnClientWrite"), kWaitMs);
    ui.markLog();

    // While the window's thread holds the first request's pause, a second
    // peer connects, sends and closes: it waits all that time in the
    // listening queue, where its socket is not yet the window's own.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> queuedClosedAt{-1};
    std::atomic<qint64> firstAnsweredAt{-1};
    std::jthread queued([&] {
        sendRaw(first.socket, kHelpRequest);
        std::this_thread::sleep_for(150ms);
        RawPeer second(port);
        if (second.socket == kNoRawSocket)
            return;
        sendRaw(second.socket, queuedRequest);
        second.close();
        queuedClosedAt = clock.elapsed();
        if (waitReadable(first.socket, kWaitMs))
            firstAnsweredAt = clock.elapsed();
    });

    // Its request is answered and its end told; its connection is released.
    const QStringList lines =
        QStringList{"OnClientRead", kHelpRequestLine} + kAccepted +
        QStringList{"OnClientRead", hexDump(queuedRequest), "OnClientDisconnet"};
    QTRY_COMPARE_WITH_TIMEOUT(ui.newLines(), lines, 2 * kWaitMs);
    QTRY_COMPARE(ui->serverSocket->connectionCount(), 1);
    queued.join();
    QVERIFY2(queuedClosedAt >= 0 && queuedClosedAt < firstAnsweredAt,
             qPrintable(QStringLiteral("queued peer closed at %1 ms, first answered at %2 ms")
                            .arg(queuedClosedAt.load())
                            .arg(firstAnsweredAt.load())));
    QVERIFY(WindowDriver::errorTexts().isEmpty());

    first.close();
    QTRY_COMPARE(ui->serverSocket->connectionCount(), 0);
    QCOMPARE(ui.newLines().constLast(), QStringLiteral("OnClientDisconnet"));
}

QTEST_MAIN(tst_server)
#include "tst_server.moc"
