// SPDX-License-Identifier: MIT
// Sending once per click and cyclically through the real window, against a
// real device on loopback: the bytes the device receives and the "-Send-"
// lines of the traffic log.

#include "support/error_texts.h"
#include "support/loopback_peer.h"
#include "support/modbus_frames.h"
#include "support/raw_sockets.h"
#include "support/window_driver.h"

#include "net/client_socket.h"
#include "ui/cycle_timer.h"
#include "ui/labeled_edit.h"
#include "ui/log_prefixes.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cstdint>

namespace {

// The frame the cycle tests send at every tick.
const QString kCycleFrame = QStringLiteral("01 02 03 04");
const QByteArray kCycleFrameBytes = QByteArray::fromHex("01020304");

int countSendLines(const QStringList &lines, const QString &frameText)
{
    return int(lines.count(kSendPrefix + frameText));
}

int countAllSendLines(const QStringList &lines)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.startsWith(QLatin1String("-Send-")) ? 1 : 0;
    return n;
}

} // namespace

class tst_sending : public QObject {
    Q_OBJECT

    // Sends the marker with the Send button and waits until it has arrived.
    static bool flushWithMarker(WindowDriver &ui, PeerServer &device, int connection = 0)
    {
        ui.sendFrame(kMarkerText);
        return QTest::qWaitFor([&] { return device.received(connection).endsWith(kMarkerBytes); },
                               5000);
    }

private Q_SLOTS:
    void cleanup() { WindowDriver::dismissErrors(); }

    // ---- Send button

    void sendClickSendsParsedBytesAndLogsTextAsTyped_data()
    {
        QTest::addColumn<QString>("frameText");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("read request") << "00 00 00 00 00 06 FE 03 00 00 00 01"
                                      << QByteArray::fromHex("000000000006FE0300000001");
        QTest::newRow("double comma, decimal tokens") << "1,,2" << QByteArray::fromHex("0102");
        QTest::newRow("blanks around, case kept") << " fe  03 " << QByteArray::fromHex("FE03");
        QTest::newRow("empty text sends nothing") << "" << QByteArray();
    }
    void sendClickSendsParsedBytesAndLogsTextAsTyped()
    {
        QFETCH(QString, frameText);
        QFETCH(QByteArray, bytes);

        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        ui.sendFrame(frameText);
        // The prefix ends in seven blanks.
        QCOMPARE(ui.newLines(), QStringList{"-Send-       " + frameText});

        // The marker follows: the device sees exactly the frame's bytes, then the marker.
        QVERIFY(flushWithMarker(ui, device));
        QCOMPARE(device.received(), bytes + kMarkerBytes);
        QCOMPARE(ui.newLines(), (QStringList{kSendPrefix + frameText, kSendPrefix + kMarkerText}));
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    void invalidFrameTextShowsErrorAndSendsNothing()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        ui.sendFrame(QStringLiteral("01 ZZ"));
        QTRY_COMPARE(WindowDriver::errorTexts(),
                     QStringList{QStringLiteral("'0x00ZZ' is not a valid integer value.")});
        QVERIFY(ui.newLines().isEmpty());
        WindowDriver::dismissErrors();

        // The first token was valid, yet nothing of the frame went out.
        QVERIFY(flushWithMarker(ui, device));
        QCOMPARE(device.received(), kMarkerBytes);
        QCOMPARE(ui.newLines(), QStringList{kSendPrefix + kMarkerText});
    }

    void sendAfterPeerClosedLogsButSendsNothing()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        device.closeConnection();
        QTRY_COMPARE(ui.status(), QStringLiteral("Disconnected"));
        QCOMPARE(ui.newLines(), QStringList{QStringLiteral("OnDisconnect")});
        QVERIFY(ui->sendButton->isEnabled());

        const QString frame = QStringLiteral("00 00 00 00 00 06 FE 03 00 00 00 01");
        ui.sendFrame(frame);
        ui.click(ui->sendButton);
        QCOMPARE(ui.newLines(), (QStringList{QStringLiteral("OnDisconnect"), kSendPrefix + frame,
                                             kSendPrefix + frame}));

        // Give a late error or stray bytes a chance to show up.
        QTest::qWait(300);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QVERIFY(device.received().isEmpty());
        QCOMPARE(device.connectionCount(), 1);
        QCOMPARE(ui.status(), QStringLiteral("Disconnected"));
    }

    // ---- the cycle

    void cycleSendsEachTickUntilManual()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        ui.sendCyclically(kCycleFrame, QStringLiteral("10"));
        QVERIFY(ui->cycleTimer->enabled());
        QCOMPARE(ui->cycleTimer->interval(), 10u);

        QTRY_VERIFY_WITH_TIMEOUT(device.received().size() >= 20 * kCycleFrameBytes.size(), 3000);
        QVERIFY(countSendLines(ui.newLines(), kCycleFrame) >= 20);

        ui.click(ui->manualButton);
        QVERIFY(!ui->cycleTimer->enabled());
        QVERIFY(!ui->autoButton->isChecked());

        // Everything sent before Manual arrives before the marker: one frame per
        // "-Send-" line, nothing else.
        QVERIFY(flushWithMarker(ui, device));
        const int ticks = countSendLines(ui.newLines(), kCycleFrame);
        QCOMPARE(device.received(), kCycleFrameBytes.repeated(ticks) + kMarkerBytes);

        // Stopped: neither lines nor bytes follow.
        const int lines = int(ui.newLines().size());
        QTest::qWait(300);
        QCOMPARE(int(ui.newLines().size()), lines);
        QCOMPARE(device.received(), kCycleFrameBytes.repeated(ticks) + kMarkerBytes);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    // A thread that was busy (a reply pause in server mode, a large paste)
    // gets the tick that fell due meanwhile once: the ticks it missed are not
    // made up in a burst of frames to the device.
    void ticksMissedWhileBusyAreNotMadeUp()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));
        ui.sendCyclically(kCycleFrame, QStringLiteral("10"));
        QTRY_VERIFY_WITH_TIMEOUT(countSendLines(ui.newLines(), kCycleFrame) >= 3, 3000);

        ui.markLog();
        QThread::msleep(300); // about 30 ticks fall due meanwhile
        QCoreApplication::processEvents();
        const int ticks = countSendLines(ui.newLines(), kCycleFrame);
        QVERIFY2(ticks <= 1, qPrintable(QStringLiteral("%1 frames sent at once").arg(ticks)));

        // The cycle goes on as before.
        QTRY_VERIFY_WITH_TIMEOUT(countSendLines(ui.newLines(), kCycleFrame) >= ticks + 3, 3000);
        ui.click(ui->manualButton);
    }

    void cycleReadsFrameTextAtEachTick()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        ui.sendCyclically(QStringLiteral("AA BB"), QStringLiteral("10"));
        QTRY_VERIFY_WITH_TIMEOUT(device.received().count(QByteArray::fromHex("AABB")) >= 3, 3000);

        ui.setText(ui->frameEdit, QStringLiteral("cc,dd"));
        QTRY_VERIFY_WITH_TIMEOUT(device.received().endsWith(QByteArray::fromHex("CCDDCCDDCCDD")),
                                 3000);
        ui.click(ui->manualButton);
        QVERIFY(flushWithMarker(ui, device));

        // Old frames, then only new ones, on the wire and in the log.
        const QByteArray wire = device.received().chopped(kMarkerBytes.size());
        static const QRegularExpression oldThenNew(QStringLiteral("^(AABB)+(CCDD)+$"));
        QVERIFY2(oldThenNew.match(QString::fromLatin1(wire.toHex().toUpper())).hasMatch(),
                 wire.toHex().constData());
        QStringList lines = ui.newLines();
        QCOMPARE(lines.takeLast(), kSendPrefix + kMarkerText);
        const qsizetype firstNew = lines.indexOf(kSendPrefix + QStringLiteral("cc,dd"));
        QVERIFY(firstNew > 0);
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], kSendPrefix + (i < firstNew ? "AA BB" : "cc,dd"));
    }

    void cycleTextChangeTakesEffectOnlyOnRestart()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device.port()));

        ui.startCycle(QStringLiteral("1000"));
        QVERIFY(ui->cycleTimer->enabled());
        QCOMPARE(ui->cycleTimer->interval(), 1000u);

        ui.startCycle(QStringLiteral("10")); // already checked: no handler runs
        QVERIFY(ui->cycleTimer->enabled());
        QCOMPARE(ui->cycleTimer->interval(), 1000u);

        ui.click(ui->manualButton);
        QVERIFY(!ui->cycleTimer->enabled());
        ui.click(ui->autoButton);
        QVERIFY(ui->cycleTimer->enabled());
        QCOMPARE(ui->cycleTimer->interval(), 10u);
        ui.click(ui->manualButton);
    }

    void cyclePeriodFromCycleText_data()
    {
        QTest::addColumn<QString>("cycleText");
        QTest::addColumn<quint32>("interval");
        QTest::addColumn<bool>("neverTicks");
        QTest::newRow("zero: on, never ticks") << "0" << 0u << true;
        QTest::newRow("negative: unsigned bits") << "-5" << 4294967291u << true;
        QTest::newRow("leading blanks") << "  500" << 500u << false;
        QTest::newRow("dollar hex") << "$3E8" << 1000u << false;
        QTest::newRow("0x hex") << "0x3E8" << 1000u << false;
    }
    void cyclePeriodFromCycleText()
    {
        QFETCH(QString, cycleText);
        QFETCH(quint32, interval);
        QFETCH(bool, neverTicks);

        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        ui.sendCyclically(QStringLiteral("01 02"), cycleText);
        QVERIFY(ui->cycleTimer->enabled());
        QCOMPARE(ui->cycleTimer->interval(), interval);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());

        if (neverTicks) {
            QTest::qWait(500);
            QVERIFY(ui.newLines().isEmpty());
            QVERIFY(device.received().isEmpty());
            QVERIFY(WindowDriver::errorBoxes().isEmpty());
            QVERIFY(ui->cycleTimer->enabled());
        }
        ui.click(ui->manualButton);
        QVERIFY(!ui->cycleTimer->enabled());
    }

    void invalidCycleTextKeepsTimerOff_data()
    {
        addNotAnIntegerRows("cycleText", QStringLiteral("500"));
    }
    void invalidCycleTextKeepsTimerOff()
    {
        QFETCH(QString, cycleText);

        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device.port()));
        ui.setText(ui->frameEdit, QStringLiteral("01 02"));

        // A period of 500 set by an earlier cycle, now off.
        ui.startCycle(QStringLiteral("500"));
        ui.click(ui->manualButton);
        QVERIFY(!ui->cycleTimer->enabled());
        QCOMPARE(ui->cycleTimer->interval(), 500u);

        ui.startCycle(cycleText);
        QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{notAnIntegerBox(cycleText)});
        QVERIFY(!ui->cycleTimer->enabled());
        QCOMPARE(ui->cycleTimer->interval(), 500u);
        QVERIFY(ui->autoButton->isChecked());
        QVERIFY(!ui->manualButton->isChecked());
        WindowDriver::dismissErrors();

        // Trying again takes Manual, then Auto.
        ui.setText(ui->cycleEdit, QStringLiteral("10"));
        ui.click(ui->manualButton);
        ui.click(ui->autoButton);
        QVERIFY(ui->cycleTimer->enabled());
        QCOMPARE(ui->cycleTimer->interval(), 10u);
        QTRY_VERIFY_WITH_TIMEOUT(device.received().size() >= 3 * 2, 3000);
        ui.click(ui->manualButton);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    void cycleGoesOnAcrossDisconnectAndSendsAgainAfterConnect()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        ui.sendCyclically(kCycleFrame, QStringLiteral("10"));
        QTRY_VERIFY_WITH_TIMEOUT(device.received().size() >= 3 * kCycleFrameBytes.size(), 3000);

        ui.click(ui->disconnectButton);
        QCOMPARE(ui.status(), QStringLiteral("Disconnected"));
        QTRY_COMPARE(device.connection(0)->state(), QAbstractSocket::UnconnectedState);
        const QByteArray beforeDisconnect = device.received(0);
        QCOMPARE(beforeDisconnect.size() % kCycleFrameBytes.size(), 0);

        // The ticks go on logging while nothing can go out.
        ui.markLog();
        QTRY_VERIFY_WITH_TIMEOUT(countSendLines(ui.newLines(), kCycleFrame) >= 10, 3000);
        QVERIFY(ui->cycleTimer->enabled());
        QCOMPARE(device.received(0), beforeDisconnect);
        QCOMPARE(device.connectionCount(), 1);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());

        // A new connection: the same cycle sends on it without being touched.
        QVERIFY(ui.connectTo(device));
        QCOMPARE(device.connectionCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(device.received(1).size() >= 3 * kCycleFrameBytes.size(), 3000);
        QCOMPARE(device.received(0), beforeDisconnect);
        ui.click(ui->manualButton);
        QVERIFY(flushWithMarker(ui, device, 1));
        QCOMPARE(
            device.received(1).chopped(kMarkerBytes.size()),
            kCycleFrameBytes.repeated(device.received(1).size() / kCycleFrameBytes.size() - 1));
    }

    void failingCycleKeepsAtMostOneErrorBoxOpen()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        ui.sendCyclically(QStringLiteral("01 ZZ"), QStringLiteral("10"));

        // About 100 failing ticks while the event loop runs: never more than one box.
        bool sawBox = false;
        for (int i = 0; i < 100; ++i) {
            QTest::qWait(10);
            const int boxes = int(WindowDriver::errorBoxes().size());
            QVERIFY2(boxes <= 1, qPrintable(QString::number(boxes) + " error boxes open"));
            sawBox = sawBox || boxes == 1;
        }
        QVERIFY(sawBox);
        QCOMPARE(WindowDriver::errorTexts(),
                 QStringList{QStringLiteral("'0x00ZZ' is not a valid integer value.")});
        QVERIFY(ui->cycleTimer->enabled());
        QVERIFY(ui->autoButton->isChecked());
        QCOMPARE(countAllSendLines(ui.newLines()), 0);
        QVERIFY(device.received().isEmpty());

        // Fixed text, box dismissed: the same cycle sends again, no box comes back.
        ui.setText(ui->frameEdit, QStringLiteral("01 02"));
        WindowDriver::dismissErrors();
        QTRY_VERIFY_WITH_TIMEOUT(device.received().size() >= 5 * 2, 3000);
        QVERIFY(countSendLines(ui.newLines(), QStringLiteral("01 02")) >= 5);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        ui.click(ui->manualButton);
        QVERIFY(!ui->cycleTimer->enabled());
    }

    void fullSendBufferDropsFramesSilently()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));
        QTcpSocket *peer = device.connection(0);

        // The device stops reading; small buffers on both ends make the
        // window's send buffer fill within a fraction of a second.
        device.stopReading();
        setReceiveBufferSize(peer->socketDescriptor(), 4096);
        const RawSocket window = ui->clientSocket->socketHandle();
        QVERIFY(window != kNoRawSocket);
        setSendBufferSize(window, 4096);
        ui.markLog();

        // The largest frame there is: 1000 bytes of 0x07.
        QStringList tokens;
        for (int i = 0; i < 1000; ++i)
            tokens.append(QStringLiteral("7"));
        const QString frame = tokens.join(QLatin1Char(' '));
        ui.sendCyclically(frame, QStringLiteral("10"));

        // 150 kB offered, far beyond what the buffers hold: the ticks go on,
        // no box, the connection stands.
        QTRY_VERIFY_WITH_TIMEOUT(countSendLines(ui.newLines(), frame) >= 150 ||
                                     !WindowDriver::errorBoxes().isEmpty(),
                                 15000);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QVERIFY(ui->cycleTimer->enabled());
        QCOMPARE(ui.status(), QStringLiteral("Connected"));
        QVERIFY(!ui.newLines().contains(QStringLiteral("OnDisconnect")));
        ui.click(ui->manualButton);
        const int offered = countSendLines(ui.newLines(), frame) * 1000;

        // The device reads again: room comes free, the window is told so
        // ("OnWrite"), and what arrives is only bytes of the frame, fewer
        // than were offered.
        QByteArray drained;
        connect(peer, &QTcpSocket::readyRead, this, [&] { drained += peer->readAll(); });
        peer->setReadBufferSize(0);
        drained += peer->readAll();
        QTRY_VERIFY_WITH_TIMEOUT(ui.newLines().contains(QStringLiteral("OnWrite")), 5000);
        ui.sendFrame(kMarkerText);
        QTRY_VERIFY_WITH_TIMEOUT(drained.endsWith(kMarkerBytes), 5000);
        disconnect(peer, &QTcpSocket::readyRead, this, nullptr);

        const QByteArray frames = drained.chopped(kMarkerBytes.size());
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames, QByteArray(frames.size(), '\x07'));
        QVERIFY2(
            frames.size() < offered,
            qPrintable(QStringLiteral("%1 of %2 bytes arrived").arg(frames.size()).arg(offered)));
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }
};

QTEST_MAIN(tst_sending)
#include "tst_sending.moc"
