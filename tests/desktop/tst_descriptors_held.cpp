// SPDX-License-Identifier: MIT
// What the rest of the process opens while the server's peers come and go,
// for measure_descriptors.sh to follow with strace: everything the window
// does in server mode that may need a descriptor of its own once the server
// listens. Peers come and go in rounds, some with a request (answered after
// the reply pause); a peer resets in two rounds (an error box, twice); the
// window is resized with the box open and back; the log's text is copied and
// pasted back over itself; and the window is repainted at the end. Qt's pool
// ends its idle threads at once here, so that every large paint starts them
// afresh, as the first one after 30 s of quiet does; with
// MBWIRE_QUIET_SECONDS set, the pool keeps its own expiry and the test waits
// that long before the last repaint instead.

#include "interop_support.h"
#include "peer_crowd.h"
#include "support/error_texts.h"
#include "support/modbus_frames.h"
#include "support/wait.h"
#include "support/window_driver.h"

#include "log/view/log_view.h"
#include "net/descriptor_reserve.h"
#include "net/server_socket.h"

#include <QTest>
#include <QThreadPool>

#include <cerrno>

using namespace interop;

class tst_descriptors_held : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void peersComeAndGo()
    {
        constexpr int kRounds = 3;
        constexpr int kPeers = 10;
        const int quietSeconds = qEnvironmentVariableIntValue("MBWIRE_QUIET_SECONDS");
        if (quietSeconds <= 0)
            QThreadPool::globalInstance()->setExpiryTimeout(0);
        // What the reserve counts on at the least (measure_descriptors.sh
        // compares it with what strace saw).
        qInfo("the reserve counts on %d descriptors besides one for each thread of Qt's pool",
              kDescriptorsBesidesThreads);

        // Made before the server listens: the crowd's control socket is not
        // the window's.
        PeerCrowd::setRequest(kHelpRequest);
        PeerCrowd crowd;
        QVERIFY(crowd.started());
        WindowDriver ui;
        MainWindow &w = ui.window();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QSize size = w.size();
        ServerEvents events(*ui->trafficLog);
        const quint16 port = ui.chooseServer(); // from here on, everything counts
        QVERIFY(port != 0);

        for (int round = 0; round < kRounds; ++round) {
            QCOMPARE(crowd.connect(port, kPeers), kPeers);
            QTRY_COMPARE_WITH_TIMEOUT(events.accepted, kPeers * (round + 1), 10000);
            QCOMPARE(crowd.send(0), 0);
            QCOMPARE(crowd.send(1), 0);
            QTRY_COMPARE_WITH_TIMEOUT(events.reads, 2 * (round + 1), 10000);
            if (round < 2) {
                QCOMPARE(crowd.reset(2), 0);
                QTRY_COMPARE(WindowDriver::errorTexts(),
                             QStringList{asyncSocketErrorBox(ECONNRESET)});
            }
            w.resize(size + QSize(240, 160));
            letEventsRun(300);
            WindowDriver::dismissErrors();
            w.resize(size);
            letEventsRun(300);
            QCOMPARE(crowd.closeAll(), kPeers);
            QTRY_COMPARE_WITH_TIMEOUT(ui->serverSocket->connectionCount(), 0, 10000);
        }

        // Copied and pasted back over itself: the clipboard as the window
        // system keeps it.
        ui->trafficLog->setFocus();
        const QStringList lines = ui.logLines();
        QTest::keyClick(ui->trafficLog, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(ui->trafficLog, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(ui->trafficLog, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(ui.logLines(), lines);

        if (quietSeconds > 0)
            letEventsRun(quietSeconds * 1000);
        w.repaint();
        letEventsRun(500);
        // The peers that sent a request close with the reply unread, which
        // resets their connections: a box for each round.
        WindowDriver::dismissErrors();
    }
};

QTEST_MAIN(tst_descriptors_held)
#include "tst_descriptors_held.moc"
