// SPDX-License-Identifier: MIT
// A socket whose set-up fails, at each call of the system that sets it up,
// made to fail on purpose (net/socket_faults.h): the client's attempt, the
// server's listening socket and an accepted peer. Each closes the socket and
// names the call in the error box; none leaves a socket that reports nothing.

#include "net/client_socket.h"
#include "net/server_socket.h"
#include "net/socket_faults.h"
#include "support/error_texts.h"
#include "support/loopback_peer.h"
#include "support/modbus_frames.h"
#include "support/window_driver.h"

#include <QRadioButton>
#include <QTest>

#ifdef _WIN32
#include <winerror.h>
#endif

namespace {

constexpr int kWaitMs = 5000;

// What the failed call says: no buffer space, a failure of resources that any
// of them can meet.
#ifdef _WIN32
constexpr int kFailure = WSAENOBUFS;
#else
constexpr int kFailure = ENOBUFS;
#endif

// The set-up calls of one socket, in the order the program makes them, each
// with how many calls of that name come before it.
struct SetupCall {
    const char *name;
    int skip;
};

// Every socket of ours is made ready, then watched.
QList<SetupCall> streamSetupCalls()
{
#ifdef _WIN32
    return {{"ioctlsocket", 0},
            {"setsockopt", 0},
            {"WSACreateEvent", 0},
            {"WSAEventSelect", 0},
            {"QWinEventNotifier", 0}};
#else
    return {{"setsockopt", 0}, {"QSocketNotifier", 0}};
#endif
}

// The listening socket also holds its port (on Linux with a second option).
QList<SetupCall> listenerSetupCalls()
{
    QList<SetupCall> calls = streamSetupCalls();
#ifndef _WIN32
    calls.insert(1, {"setsockopt", 1});
#endif
    return calls;
}

void addRows(const QList<SetupCall> &calls)
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("skip");
    for (const SetupCall &call : calls)
        QTest::addRow("%s #%d", call.name, call.skip + 1) << QByteArray(call.name) << call.skip;
}

} // namespace

class tst_socket_setup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void clientAttemptEndsWithTheCall_data();
    void clientAttemptEndsWithTheCall();
    void listenerIsClosedWithTheCall_data();
    void listenerIsClosedWithTheCall();
    void acceptedPeerIsDroppedWithTheCall_data();
    void acceptedPeerIsDroppedWithTheCall();
};

void tst_socket_setup::cleanup()
{
    clearSocketCallFailure();
    WindowDriver::dismissErrors();
}

void tst_socket_setup::clientAttemptEndsWithTheCall_data()
{
    addRows(streamSetupCalls());
}

void tst_socket_setup::clientAttemptEndsWithTheCall()
{
    QFETCH(QByteArray, call);
    QFETCH(int, skip);

    PeerServer device;
    WindowDriver ui;
    failSocketCall(call.constData(), kFailure, skip);
    ui.pressConnect(QStringLiteral("127.0.0.1"), QString::number(device.port()));

    // As an empty address ends it: the disconnect procedure, then the error,
    // and never "OnConnecting".
    QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{socketCallErrorBox(kFailure, call)});
    QCOMPARE(ui.newLines(), QStringList{"OnDisconnect"});
    QCOMPARE(ui.status(), QStringLiteral("Disconnected"));
    QVERIFY(!ui->clientSocket->active());
    QCOMPARE(ui->clientSocket->socketHandle(), kNoSocket);
    // Nothing was left trying to connect.
    QTest::qWait(200);
    QCOMPARE(device.connectionCount(), 0);
    WindowDriver::dismissErrors();

    // The next press connects as ever.
    ui.markLog();
    QVERIFY(ui.connectTo(device.port()));
    QCOMPARE(ui.newLines(), (QStringList{"OnConnecting", "OnConnect", "OnWrite"}));
    QVERIFY(WindowDriver::errorTexts().isEmpty());
}

void tst_socket_setup::listenerIsClosedWithTheCall_data()
{
    addRows(listenerSetupCalls());
}

void tst_socket_setup::listenerIsClosedWithTheCall()
{
    QFETCH(QByteArray, call);
    QFETCH(int, skip);

    WindowDriver ui;
    failSocketCall(call.constData(), kFailure, skip);
    QCOMPARE(ui.chooseServer(), quint16(0));

    // As a port that cannot be bound: nothing logged, the server inactive.
    QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{socketCallErrorBox(kFailure, call)});
    QCOMPARE(ui.newLines(), QStringList());
    QCOMPARE(ui.status(), QStringLiteral("Disconnected"));
    QVERIFY(!ui->serverSocket->active());
    QCOMPARE(ui->serverSocket->localPort(), 0);
    WindowDriver::dismissErrors();

    // Client, then Server, listens as ever.
    ui.click(ui->clientModeButton);
    const quint16 port = ui.chooseServer();
    QVERIFY(port != 0);
    QCOMPARE(ui.newLines(), QStringList{"OnListen"});
    PeerClient peer(port);
    QVERIFY(ui.waitAccepted({&peer}));
    QVERIFY(WindowDriver::errorTexts().isEmpty());
}

void tst_socket_setup::acceptedPeerIsDroppedWithTheCall_data()
{
    addRows(streamSetupCalls());
}

void tst_socket_setup::acceptedPeerIsDroppedWithTheCall()
{
    QFETCH(QByteArray, call);
    QFETCH(int, skip);

    WindowDriver ui;
    const quint16 port = ui.chooseServer();
    QVERIFY(port != 0);
    ui.markLog();

    failSocketCall(call.constData(), kFailure, skip);
    PeerClient dropped(port);

    // Dropped before any event, as after a failed accept, and the operator
    // is told which call failed; the peer sees its connection end.
    QTRY_COMPARE_WITH_TIMEOUT(WindowDriver::errorTexts(),
                              QStringList{socketCallErrorBox(kFailure, call)}, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dropped.sawClose(), kWaitMs);
    QCOMPARE(ui.newLines(), QStringList());
    QCOMPARE(ui->serverSocket->connectionCount(), 0);
    WindowDriver::dismissErrors();

    // The server goes on listening and serving the next peer.
    PeerClient next(port);
    QVERIFY(ui.waitAccepted({&next}));
    next.send(kHelpRequest);
    QTRY_COMPARE_WITH_TIMEOUT(next.received(), cannedReply(), kWaitMs);
    QVERIFY(WindowDriver::errorTexts().isEmpty());
}

QTEST_MAIN(tst_socket_setup)
#include "tst_socket_setup.moc"
