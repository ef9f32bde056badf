// SPDX-License-Identifier: MIT
// The window against Modbus peers that are not ours: devices made with
// libmodbus and pymodbus for the client role, packetsender and pymodbus's own
// client for the server role, and socat between the window and a device to
// show the bytes on the wire. Every peer runs as its own process on
// 127.0.0.1 at a port the system chose, and is ended with its test.

#include "interop_support.h"
#include "peer_runner.h"
#include "support/loopback_peer.h"
#include "support/modbus_frames.h"
#include "support/window_driver.h"

#include "log/view/log_view.h"
#include "net/server_socket.h"
#include "ui/log_prefixes.h"
#include "ui/main_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTime>

using namespace interop;

namespace {

const QString kHelpRead = QStringLiteral("00 00 00 00 00 06 FE 03 00 00 00 01");
const QRegularExpression kPortLine(QStringLiteral("PORT (\\d+)"));

// Starts one of our two devices; returns its port, 0 when it did not come up.
quint16 startDevice(PeerProcess &device, const QString &kind)
{
    if (kind == QLatin1String("libmodbus"))
        device.start(libmodbusServerPath(), {});
    else
        device.start(pythonPath(), {interopScript(QStringLiteral("pymodbus_server.py"))});
    return device.waitForPort(kPortLine);
}

QString deviceMissing(const QString &kind)
{
    if (kind == QLatin1String("libmodbus") && libmodbusServerPath().isEmpty())
        return missingPeerMessage(QStringLiteral("libmodbus (libmodbus-dev)"));
    if (kind == QLatin1String("pymodbus") && pythonPath().isEmpty())
        return missingPeerMessage(QStringLiteral("Debian's python3 with python3-pymodbus"));
    return QString();
}

// The bytes socat -x saw going from the window (its left side) to the device.
QByteArray bytesTowardsDevice(const QByteArray &socatOutput)
{
    QByteArray wire;
    bool outgoing = false;
    for (const QByteArray &line : socatOutput.split('\n')) {
        if (line.startsWith("> "))
            outgoing = true;
        else if (line.startsWith("< ") || line.contains("socat["))
            outgoing = false;
        else if (outgoing && line.startsWith(' '))
            wire += QByteArray::fromHex(line.trimmed());
    }
    return wire;
}

QString tokens(int count, const std::function<QString(int)> &token)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(token(i));
    return list.join(QLatin1Char(' '));
}

} // namespace

class tst_real_peers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const QString unavailable = peersUnavailable();
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
    }
    void cleanup() { WindowDriver::dismissErrors(); }

    // ---- the client role against real devices

    void deviceAnswersAreLoggedRaw_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("frameText");
        QTest::addColumn<QByteArrayList>("answers");

        for (const char *device : {"libmodbus", "pymodbus"}) {
            const QString name = QLatin1String(device);
            QTest::addRow("%s: the help text's read request", device)
                << name << kHelpRead
                << QByteArrayList{QByteArray::fromHex("000000000005FE03021234")};
            QTest::addRow("%s: two requests in one frame text", device)
                << name
                << QStringLiteral("00 01 00 00 00 06 FE 03 00 00 00 01 "
                                  "00 02 00 00 00 06 FE 03 00 01 00 01")
                << QByteArrayList{QByteArray::fromHex("000100000005FE03021234"),
                                  QByteArray::fromHex("000200000005FE03025678")};
            QTest::addRow("%s: unsupported function 0x41", device)
                << name << QStringLiteral("00 00 00 00 00 02 FE 41")
                << QByteArrayList{QByteArray::fromHex("000000000003FEC101")};
        }
    }

    void deviceAnswersAreLoggedRaw()
    {
        QFETCH(QString, device);
        QFETCH(QString, frameText);
        QFETCH(QByteArrayList, answers);
        const QString missing = deviceMissing(device);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        PeerProcess peer;
        const quint16 port = startDevice(peer, device);
        QVERIFY2(port != 0, peer.output().constData());

        WindowDriver ui;
        QVERIFY(ui.connectTo(port));
        ui.markLog();
        ui.sendFrame(frameText);

        const QByteArray expected = answers.join();
        QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(ui.newLines()), expected, 10000);
        const QStringList lines = ui.newLines();
        QCOMPARE(lines.constFirst(), kSendPrefix + frameText);
        if (answers.size() == 1) {
            // One answer, one read: the device's bytes as they came.
            QCOMPARE(lines, (QStringList{kSendPrefix + frameText, QStringLiteral("OnRead"),
                                         kReceivePrefix + hexDump(expected)}));
        } else {
            // However the answers were cut into reads, each read is one pair.
            QCOMPARE(lines.size() % 2, 1);
            for (qsizetype i = 1; i < lines.size(); i += 2) {
                QCOMPARE(lines[i], QStringLiteral("OnRead"));
                QVERIFY2(lines[i + 1].startsWith(kReceivePrefix), qPrintable(lines[i + 1]));
            }
        }
        QCOMPARE(ui.status(), QStringLiteral("Connected"));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    // ---- the server role against real clients

    void packetsenderGetsCannedReplyAfterPause()
    {
        const QString packetsender = toolPath(QStringLiteral("packetsender"));
        QVERIFY2(!packetsender.isEmpty(), qPrintable(missingPeerMessage("packetsender")));

        WindowDriver ui;
        LogTap log(*ui->trafficLog);
        const quint16 port = ui.chooseServer();
        QVERIFY(port != 0);

        PeerProcess client;
        QVERIFY(client.start(
            packetsender, {"-t", "-x", "-w", "2000", "127.0.0.1", QString::number(port), kHelpRead},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen")}));
        QVERIFY2(client.waitForExit(30000), client.output().constData());
        const QString output = QString::fromLatin1(client.output());

        // What packetsender received, and when (its clock: time of day, in ms).
        const QRegularExpressionMatch hex =
            QRegularExpression(QStringLiteral("Response HEX:([0-9A-Fa-f ]*)")).match(output);
        QVERIFY2(hex.hasMatch(), qPrintable(output));
        QCOMPARE(QByteArray::fromHex(hex.captured(1).toLatin1()), cannedReply());
        const QRegularExpressionMatch at =
            QRegularExpression(QStringLiteral("Response Time:(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)"))
                .match(output);
        QVERIFY2(at.hasMatch(), qPrintable(output));
        const QTime answeredAt = QTime::fromString(at.captured(1), QStringLiteral("hh:mm:ss.zzz"));
        QVERIFY(answeredAt.isValid());

        // The request as the window logged it, and when it began to handle it.
        const qsizetype read = log.lines().indexOf(QStringLiteral("OnClientRead"));
        QVERIFY2(read >= 0, qPrintable(log.lines().join('\n')));
        QCOMPARE(log.lines().value(read + 1), hexDump(QByteArray::fromHex(kHelpRead.toLatin1())));
        const QTime readAt = QDateTime::fromMSecsSinceEpoch(log.wallTime(read)).time();
        const int delay =
            (answeredAt.msecsSinceStartOfDay() - readAt.msecsSinceStartOfDay() + 86400000) %
            86400000;
        qInfo("packetsender got the reply %d ms after the window read the request", delay);
        QVERIFY2(delay >= MainWindow::kServerReplyDelayMs,
                 qPrintable(QStringLiteral("answered %1 ms after the read").arg(delay)));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void pymodbusDecodesCannedReply()
    {
        const QString python = pythonPath();
        QVERIFY2(!python.isEmpty(), qPrintable(missingPeerMessage("Debian's python3")));
        const QString expected = QStringLiteral("OK function=3 unit=254 tid=0 registers=0");

        // pymodbus's socket framer on the reply constant alone.
        {
            const QByteArray reply = cannedReply();
            PeerProcess decoder;
            QVERIFY(decoder.start(python, {interopScript("pymodbus_client.py"), "--decode",
                                           QString::fromLatin1(reply.toHex())}));
            QVERIFY(decoder.waitForExit(30000));
            QCOMPARE(QString::fromLatin1(decoder.output()).trimmed(), expected);
        }

        // pymodbus's TCP client asking the window's server.
        WindowDriver ui;
        LogTap log(*ui->trafficLog);
        const quint16 port = ui.chooseServer();
        QVERIFY(port != 0);
        PeerProcess client;
        QVERIFY(client.start(python, {interopScript("pymodbus_client.py"), QString::number(port)}));
        QVERIFY2(client.waitForExit(30000), client.output().constData());
        QCOMPARE(QString::fromLatin1(client.output()).trimmed(), expected);
        QCOMPARE(client.exitCode(), 0);

        // The client's request was the help text's read example, byte for byte.
        const qsizetype read = log.lines().indexOf(QStringLiteral("OnClientRead"));
        QVERIFY2(read >= 0, qPrintable(log.lines().join('\n')));
        QCOMPARE(log.lines().value(read + 1), hexDump(QByteArray::fromHex(kHelpRead.toLatin1())));
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    // ---- the bytes on the wire

    void wireCarriesExactlyTheParsedFrame_data()
    {
        QTest::addColumn<QString>("frameText");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("box");

        QTest::newRow("help text's read")
            << kHelpRead << QByteArray::fromHex("000000000006FE0300000001") << QString();
        QTest::newRow("help text's write")
            << QStringLiteral("00 00 00 00 00 09 FE 10 00 10 00 01 02 12 34")
            << QByteArray::fromHex("000000000009FE1000100001021234") << QString();
        QTest::newRow("every spelling")
            << QStringLiteral("7,10 fe, ,010 255 256 1234 $1F x1f 0X1f 0x1FF -12 -255 "
                              "0xFFFFFFFF 2147483647 -2147483648")
            << QByteArray::fromHex("0710FE0AFF00D21F1F1FFFF401FFFF00") << QString();
        QTest::newRow("delimiters only") << QStringLiteral(" , ,, ") << QByteArray() << QString();
        QByteArray all(1000, '\0');
        for (int i = 0; i < 1000; ++i)
            all[i] = char(i * 37 + 11);
        QTest::newRow("1000 tokens")
            << tokens(1000, [](int i) { return QString::asprintf("%02X", (i * 37 + 11) & 0xFF); })
            << all << QString();
        QTest::newRow("invalid token") << QStringLiteral("01 02 ZZ 03") << QByteArray()
                                       << QStringLiteral("'0x00ZZ' is not a valid integer value.");
        QTest::newRow("1001 tokens")
            << tokens(1001, [](int) { return QStringLiteral("7"); }) << QByteArray()
            << QStringLiteral("Frame too long: 1001 bytes; at most 1000 bytes can be sent.");
    }

    void wireCarriesExactlyTheParsedFrame()
    {
        QFETCH(QString, frameText);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, box);
        const QString socat = toolPath(QStringLiteral("socat"));
        QVERIFY2(!socat.isEmpty(), qPrintable(missingPeerMessage("socat")));

        PeerServer device;
        PeerProcess recorder;
        QVERIFY(recorder.start(socat, {"-d", "-d", "-x", "TCP-LISTEN:0,bind=127.0.0.1",
                                       QStringLiteral("TCP:127.0.0.1:%1").arg(device.port())}));
        const quint16 port = recorder.waitForPort(
            QRegularExpression(QStringLiteral("listening on AF=2 127\\.0\\.0\\.1:(\\d+)")));
        QVERIFY2(port != 0, recorder.output().constData());

        WindowDriver ui;
        QVERIFY(ui.connectTo(port));
        QTRY_COMPARE(device.connectionCount(), 1);
        ui.markLog();

        ui.sendFrame(frameText);
        if (box.isEmpty()) {
            QCOMPARE(ui.newLines(), QStringList{kSendPrefix + frameText});
            QVERIFY(WindowDriver::errorTexts().isEmpty());
        } else {
            QCOMPARE(WindowDriver::errorTexts(), QStringList{box});
            QVERIFY(ui.newLines().isEmpty());
            WindowDriver::dismissErrors();
        }

        // The marker closes the stream: once it is through, all before it is too.
        ui.sendFrame(kMarkerText);
        QTRY_VERIFY_WITH_TIMEOUT(device.received().endsWith(kMarkerBytes), 5000);
        ui.click(ui->disconnectButton);
        QVERIFY2(recorder.waitForExit(10000), recorder.output().constData());

        QCOMPARE(bytesTowardsDevice(recorder.output()), bytes + kMarkerBytes);
        QCOMPARE(device.received(), bytes + kMarkerBytes);
    }
};

QTEST_MAIN(tst_real_peers)
#include "tst_real_peers.moc"
