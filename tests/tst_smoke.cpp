// SPDX-License-Identifier: MIT
#include "support/loopback_peer.h"
#include "support/window_driver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class tst_smoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clientExchange()
    {
        PeerServer device;
        WindowDriver ui;
        QVERIFY(ui.connectTo(device.port()));
        QCOMPARE(ui.newLines(), (QStringList{"OnConnecting", "OnConnect", "OnWrite"}));
        ui->frameEdit->setText("00 00 00 00 00 06 FE 03 00 00 00 01");
        ui.click(ui->sendButton);
        QTRY_COMPARE(device.received(), QByteArray::fromHex("000000000006FE0300000001"));
        device.send(QByteArray::fromHex("000000000005FE03020000"));
        QTRY_COMPARE(ui.newLines().size(), 6);
        QCOMPARE(ui.newLines().mid(3),
                 (QStringList{"-Send-       00 00 00 00 00 06 FE 03 00 00 00 01", "OnRead",
                              "-Receive-  00 00 00 00 00 05 FE 03 02 00 00 "}));
    }
};

QTEST_MAIN(tst_smoke)
#include "tst_smoke.moc"
