// SPDX-License-Identifier: MIT
// Takes the README's pictures of the real window: one in client mode after an
// exchange with a device on 127.0.0.1, one in server mode after a peer was
// answered. Usage: mbwire_screenshots <client.png> <server.png>

#include "log/view/log_view.h"
#include "net/server_socket.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdio>

namespace {
bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 5000);
}

bool save(MainWindow &window, const char *path)
{
    QTest::qWait(200); // let the log repaint
    return window.grab().save(QString::fromLocal8Bit(path));
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s client.png server.png\n", argv[0]);
        return 2;
    }

    // A device that answers a read request with one register.
    QTcpServer device;
    device.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&device, &QTcpServer::newConnection, [&device] {
        QTcpSocket *s = device.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->write(QByteArray::fromHex("000000000005FE030200E6"));
        });
    });

    MainWindow window;
    window.show();
    window.trafficLog->clear();
    window.ipEdit->setText(QStringLiteral("127.0.0.1"));
    window.portEdit->setText(QString::number(device.serverPort()));
    window.connectButton->click();
    window.frameEdit->setText(QStringLiteral("00 00 00 00 00 06 FE 03 00 00 00 01"));
    if (!waitFor(
            [&] { return window.trafficLog->toPlainText().contains(QLatin1String("OnWrite")); }))
        return 1;
    window.sendButton->click();
    if (!waitFor(
            [&] { return window.trafficLog->toPlainText().contains(QLatin1String("-Receive-")); }))
        return 1;
    if (!save(window, argv[1]))
        return 1;

    window.trafficLog->clear();
    window.portEdit->setText(QStringLiteral("0"));
    window.serverModeButton->click();
    QTcpSocket peer;
    QByteArray reply;
    QObject::connect(&peer, &QTcpSocket::readyRead, [&] { reply += peer.readAll(); });
    peer.connectToHost(QHostAddress::LocalHost, quint16(window.serverSocket->localPort()));
    if (!waitFor([&] { return peer.state() == QAbstractSocket::ConnectedState; }))
        return 1;
    peer.write(QByteArray::fromHex("000000000006FE0300000001"));
    if (!waitFor([&] { return reply.size() == 11; }))
        return 1;
    if (!save(window, argv[2]))
        return 1;
    return 0;
}
