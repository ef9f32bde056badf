// SPDX-License-Identifier: MIT
// Hostile texts typed or pasted into every field the operator fills (address,
// port in both roles, frame, cycle), through the real window: each gives a
// clear error box or the documented result, nothing reaches the device that
// the operator did not write, and the window carries on.

#include "interop_support.h"
#include "support/error_texts.h"
#include "support/loopback_peer.h"
#include "support/modbus_frames.h"
#include "support/wait.h"
#include "support/window_driver.h"

#include "net/client_socket.h"
#include "net/server_socket.h"
#include "ui/cycle_timer.h"
#include "ui/labeled_edit.h"
#include "ui/log_prefixes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace interop;

namespace {

QString withNul()
{
    QString text = QStringLiteral("502");
    text.insert(1, QChar(0)); // "5", NUL, "02": C code that stops at the NUL reads 5
    return text;
}

// The texts every field gets.
struct Hostile {
    const char *name;
    QString text;
};

QList<Hostile> hostileTexts()
{
    return {
        {"empty", QString()},
        {"blanks", QStringLiteral("   ")},
        {"tabs", QStringLiteral("\t\t")},
        {"10 000 characters", QString(10000, QLatin1Char('1'))},
        {"non-Latin-1", QStringLiteral("Ωμέγα€中😀")},
        {"format directives", QStringLiteral("%s%n%x%p")},
        {"host name", QStringLiteral("localhost")},
        {"embedded NUL", withNul()},
    };
}

// A test's only column, "text", with a row for each hostile text.
void addHostileTextRows()
{
    QTest::addColumn<QString>("text");
    for (const Hostile &h : hostileTexts())
        QTest::newRow(h.name) << h.text;
}

// Long enough for whatever is still queued to show that it adds nothing.
constexpr int kQueuedEventsMs = 100;

// A frame of 1000 tokens whose text is longer than 32767 characters (the
// default limit of a line edit): 999 tokens of 31 characters, then one of 1000
// characters that ends in the hex digits 1234 (leading zeros are unlimited).
QString longFrameText()
{
    const QString shortToken =
        QStringLiteral("0x") + QString(27, QLatin1Char('0')) + QStringLiteral("07");
    QStringList tokens(999, shortToken);
    tokens.append(QStringLiteral("0x") + QString(994, QLatin1Char('0')) + QStringLiteral("1234"));
    return tokens.join(QLatin1Char(' '));
}

} // namespace

class tst_hostile_input : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { WindowDriver::dismissErrors(); }

    void address_data() { addHostileTextRows(); }

    void address()
    {
        // No name is looked up: what is no dotted address goes to the
        // all-ones address, which the kernel refuses at once or reports later.
        QFETCH(QString, text);
        PeerServer device;
        WindowDriver ui;
        ui.pressConnect(text, QString::number(device.port()));

        QTRY_COMPARE(WindowDriver::errorTexts().size(), 1);
        const QString box = WindowDriver::errorTexts().constFirst();
        if (text.isEmpty()) {
            QCOMPARE(box, QStringLiteral("No address specified."));
            QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
        } else if (box.startsWith(QLatin1String("Windows socket error: "))) {
            // The system's own text for the code it names (under Wine, none
            // for most Winsock codes).
            const QRegularExpressionMatch call =
                QRegularExpression(QStringLiteral("\\((\\d+)\\), on API 'connect'$")).match(box);
            QVERIFY2(call.hasMatch(), qPrintable(box));
            QCOMPARE(box, socketCallErrorBox(call.captured(1).toInt(), "connect"));
            QCOMPARE(ui.newLines(), (QStringList{"OnConnecting", "OnDisconnect"}));
        } else {
            QVERIFY2(QRegularExpression(QStringLiteral("^Asynchronous socket error \\d+\\.$"))
                         .match(box)
                         .hasMatch(),
                     qPrintable(box));
            QCOMPARE(ui.newLines(), QStringList{"OnConnecting"});
        }
        letEventsRun(kQueuedEventsMs);
        QVERIFY(!ui.newLines().contains(QStringLiteral("OnConnect")));
        QCOMPARE(device.connectionCount(), 0);
        QVERIFY(!ui->clientSocket->active());
        WindowDriver::dismissErrors();

        // The window carries on: the next address connects.
        ui.markLog();
        QVERIFY(ui.connectTo(device));
    }

    void port_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("text");
        for (bool server : {false, true}) {
            for (const Hostile &h : hostileTexts())
                QTest::addRow("%s: %s", server ? "server" : "client", h.name) << server << h.text;
        }
    }

    void port()
    {
        QFETCH(bool, server);
        QFETCH(QString, text);
        WindowDriver ui;
        ui.setText(ui->ipEdit, QStringLiteral("127.0.0.1"));
        ui.setText(ui->portEdit, text);
        ui.click(server ? static_cast<QAbstractButton *>(ui->serverModeButton) : ui->connectButton);

        QCOMPARE(WindowDriver::errorTexts(), QStringList{notAnIntegerBox(text)});
        letEventsRun(kQueuedEventsMs);
        QVERIFY(ui.newLines().isEmpty());
        QCOMPARE(ui.status(), QStringLiteral("Disconnected"));
        QVERIFY(!ui->clientSocket->active());
        QVERIFY(!ui->serverSocket->active());
        QCOMPARE(ui->serverModeButton->isChecked(), server);
        WindowDriver::dismissErrors();

        // The window carries on with a port that is a number.
        if (server)
            ui.click(ui->clientModeButton);
        ui.setText(ui->portEdit, QStringLiteral("0"));
        ui.click(ui->serverModeButton);
        QVERIFY(ui->serverSocket->active());
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }

    void frame_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("bytes");

        const QHash<QString, QString> boxes = {
            {"tabs", notAnIntegerBox(QStringLiteral("0x00\t\t"))},
            {"10 000 characters", notAnIntegerBox(QString(10000, QLatin1Char('1')))},
            {"non-Latin-1", notAnIntegerBox(QStringLiteral("Ωμέγα€中😀"))},
            {"format directives", notAnIntegerBox(QStringLiteral("%s%n%x%p"))},
            {"host name", notAnIntegerBox(QStringLiteral("localhost"))},
            {"embedded NUL", notAnIntegerBox(withNul())},
        };
        for (const Hostile &h : hostileTexts())
            QTest::newRow(h.name) << h.text << boxes.value(QLatin1String(h.name)) << QByteArray();

        // A pair of UTF-16 units that is one character makes a two-character token.
        QTest::newRow("two characters, one outside the BMP")
            << QStringLiteral("01 Ω😀 02") << notAnIntegerBox(QStringLiteral("0x00Ω😀"))
            << QByteArray();
        QTest::newRow("5000 tokens in 10 000 characters")
            << QStringList(5000, QStringLiteral("7")).join(QLatin1Char(' '))
            << QStringLiteral("Frame too long: 5000 bytes; at most 1000 bytes can be sent.")
            << QByteArray();
        QByteArray longFrame(999, '\x07');
        longFrame.append('\x34'); // 0x1234
        QTest::addRow("1000 tokens in %d characters", int(longFrameText().size()))
            << longFrameText() << QString() << longFrame;
    }

    void frame()
    {
        QFETCH(QString, text);
        QFETCH(QString, box);
        QFETCH(QByteArray, bytes);
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));

        ui.setText(ui->frameEdit, text);
        const qsizetype held = ui->frameEdit->text().size();
        ui.click(ui->sendButton);
        const QStringList lines = ui.newLines();
        const QStringList boxes = WindowDriver::errorTexts();
        WindowDriver::dismissErrors();

        // Whatever went out is before the marker, and is what was written.
        ui.sendFrame(kMarkerText);
        QTRY_VERIFY_WITH_TIMEOUT(device.received().endsWith(kMarkerBytes), 5000);
        const QByteArray sent = device.received().chopped(kMarkerBytes.size());
        qsizetype differ = 0;
        while (differ < sent.size() && differ < bytes.size() && sent[differ] == bytes[differ])
            ++differ;
        QVERIFY2(sent == bytes,
                 qPrintable(QStringLiteral("%1 bytes sent for %2 written, first difference at "
                                           "byte %3 (sent %4, written %5); the field holds %6 of "
                                           "the %7 characters typed")
                                .arg(sent.size())
                                .arg(bytes.size())
                                .arg(differ)
                                .arg(QString::fromLatin1(sent.mid(differ, 1).toHex()))
                                .arg(QString::fromLatin1(bytes.mid(differ, 1).toHex()))
                                .arg(held)
                                .arg(text.size())));
        if (box.isEmpty()) {
            QCOMPARE(boxes, QStringList());
            QCOMPARE(lines, QStringList{kSendPrefix + text});
        } else {
            QCOMPARE(boxes, QStringList{box});
            QCOMPARE(lines, QStringList());
        }
        QCOMPARE(ui.status(), QStringLiteral("Connected"));
    }

    void cycle_data() { addHostileTextRows(); }

    void cycle()
    {
        QFETCH(QString, text);
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device));
        ui.sendCyclically(kMarkerText, text);

        QCOMPARE(WindowDriver::errorTexts(), QStringList{notAnIntegerBox(text)});
        QVERIFY(!ui->cycleTimer->enabled());
        letEventsRun(kQueuedEventsMs);
        QVERIFY(ui.newLines().isEmpty());
        QVERIFY(device.received().isEmpty());
        WindowDriver::dismissErrors();

        // Manual, then Auto with a number: the cycle runs.
        ui.click(ui->manualButton);
        ui.startCycle(QStringLiteral("10"));
        QTRY_VERIFY_WITH_TIMEOUT(device.received().size() >= 2 * kMarkerBytes.size(), 5000);
        ui.click(ui->manualButton);
        QVERIFY(WindowDriver::errorTexts().isEmpty());
    }
};

QTEST_MAIN(tst_hostile_input)
#include "tst_hostile_input.moc"
