// SPDX-License-Identifier: MIT
// The window worked from the keyboard alone: the tab chain both ways, the
// arrow keys within a radio pair, Enter and Space on a focused button.
#include "log/view/log_view.h"
#include "net/server_socket.h"
#include "support/loopback_peer.h"
#include "support/window_driver.h"
#include "ui/cycle_timer.h"
#include "ui/labeled_edit.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
QWidget *byName(MainWindow &w, const QString &name)
{
    return w.findChild<QWidget *>(name);
}

// The objectName of the focused control, which is its member's name.
QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("none");
    return focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                         : focus->objectName();
}

// A key pressed and released where the focus is, as the window system delivers it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

bool activate(MainWindow &w)
{
    // Asked of the window system too: on xcb the window is active only once
    // the X server gives it the focus.
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

QList<QPushButton *> pushButtons(MainWindow &w)
{
    return {w.connectButton, w.sendButton, w.disconnectButton, w.clearButton};
}

// Counts the clicks of every push button.
struct ClickCount {
    explicit ClickCount(MainWindow &w)
    {
        for (QPushButton *b : pushButtons(w))
            spies.emplace_back(std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
    }
    int total() const
    {
        int n = 0;
        for (const auto &spy : spies)
            n += int(spy->count());
        return n;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

enum Setup {
    JustStarted,
    ServerByArrow,     // Down on Client: Server checked
    Connected,         // the Send pair enabled, never focused
    AutoByArrow,       // connected, then Down on Manual: Auto checked
    FocusWithoutCheck, // Server got the focus but not the check (a press dragged off it)
};
} // namespace

class tst_keyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // From a given focus, each Tab (or Shift+Tab) reaches the next stop in
    // the chain; of each radio pair only the checked button is a stop.
    void tabChain_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QStringList>("stops");

        const QStringList atStart = {
            "portEdit",         "connectButton", "frameEdit",   "trafficLog", "disconnectButton",
            "clientModeButton", "statusEdit",    "clearButton", "cycleEdit",  "ipEdit"};
        auto backward = [](QStringList forwardCycle) {
            // The same cycle the other way, starting from its last stop.
            const QString start = forwardCycle.takeLast();
            std::reverse(forwardCycle.begin(), forwardCycle.end());
            forwardCycle.append(start);
            return forwardCycle;
        };
        QTest::newRow("just started, Tab") << int(JustStarted) << "ipEdit" << true << atStart;
        QTest::newRow("just started, Shift+Tab")
            << int(JustStarted) << "ipEdit" << false << backward(atStart);

        const QStringList server = {"trafficLog",  "serverModeButton", "statusEdit",
                                    "clearButton", "cycleEdit",        "portEdit"};
        QTest::newRow("server, Tab") << int(ServerByArrow) << "portEdit" << true << server;
        QTest::newRow("server, Shift+Tab")
            << int(ServerByArrow) << "portEdit" << false << backward(server);

        const QStringList connected = {"portEdit",         "connectButton", "frameEdit",
                                       "sendButton",       "trafficLog",    "disconnectButton",
                                       "clientModeButton", "statusEdit",    "clearButton",
                                       "manualButton",     "cycleEdit",     "ipEdit"};
        QTest::newRow("connected, Tab") << int(Connected) << "ipEdit" << true << connected;
        QTest::newRow("connected, Shift+Tab")
            << int(Connected) << "ipEdit" << false << backward(connected);

        QStringList autoChecked = connected;
        autoChecked.replace(autoChecked.indexOf("manualButton"), "autoButton");
        QTest::newRow("Auto, Tab") << int(AutoByArrow) << "ipEdit" << true << autoChecked;
        QTest::newRow("Auto, Shift+Tab")
            << int(AutoByArrow) << "ipEdit" << false << backward(autoChecked);

        // Leaving the focused but unchecked button, the chain goes on as
        // usual and never comes back to it.
        QTest::newRow("focus without check, Tab")
            << int(FocusWithoutCheck) << "serverModeButton" << true
            << QStringList{"statusEdit",       "clearButton",      "cycleEdit", "ipEdit",
                           "portEdit",         "connectButton",    "frameEdit", "trafficLog",
                           "disconnectButton", "clientModeButton", "statusEdit"};
        QTest::newRow("focus without check, Shift+Tab")
            << int(FocusWithoutCheck) << "serverModeButton" << false
            << QStringList{"clientModeButton", "disconnectButton", "trafficLog",      "frameEdit",
                           "connectButton",    "portEdit",         "ipEdit",          "cycleEdit",
                           "clearButton",      "statusEdit",       "clientModeButton"};
    }

    void tabChain()
    {
        QFETCH(int, setup);
        QFETCH(QString, start);
        QFETCH(bool, forward);
        QFETCH(QStringList, stops);

        PeerServer device;
        WindowDriver ui;
        MainWindow &w = ui.window();
        QVERIFY(activate(w));
        QCOMPARE(focusName(), QString("ipEdit"));

        switch (Setup(setup)) {
        case JustStarted:
            break;
        case ServerByArrow:
            ui.setText(w.portEdit, "0");
            w.clientModeButton->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Down);
            QVERIFY(w.serverModeButton->isChecked());
            QVERIFY(w.serverSocket->active());
            break;
        case Connected:
            QVERIFY(ui.connectTo(device.port()));
            break;
        case AutoByArrow:
            QVERIFY(ui.connectTo(device.port()));
            w.manualButton->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Down);
            QVERIFY(w.autoButton->isChecked());
            break;
        case FocusWithoutCheck:
            w.serverModeButton->setFocus(Qt::MouseFocusReason);
            QVERIFY(!w.serverModeButton->isChecked());
            break;
        }
        byName(w, start)->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusName(), start);

        QStringList reached;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (forward)
                press(Qt::Key_Tab);
            else
                press(Qt::Key_Backtab, Qt::ShiftModifier);
            reached << focusName();
        }
        QCOMPARE(reached, stops);
        // Tabbing checks nothing.
        QCOMPARE(w.serverModeButton->isChecked(), setup == ServerByArrow);
        QCOMPARE(w.autoButton->isChecked(), setup == AutoByArrow);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    // An arrow key moves within a pair and checks the button it reaches,
    // which runs that button's handler.
    void arrowsCheckWithinPair()
    {
        PeerServer device;
        WindowDriver ui;
        MainWindow &w = ui.window();
        QVERIFY(activate(w));

        ui.setText(w.portEdit, "0");
        for (int i = 0; i < 10 && QApplication::focusWidget() != w.clientModeButton; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(focusName(), QString("clientModeButton"));
        press(Qt::Key_Down);
        QCOMPARE(focusName(), QString("serverModeButton"));
        QVERIFY(w.serverModeButton->isChecked());
        QVERIFY(!w.clientModeButton->isChecked());
        QCOMPARE(ui.newLines(), QStringList{"OnListen"});
        QCOMPARE(ui.status(), QString("Listening"));
        press(Qt::Key_Up);
        QCOMPARE(focusName(), QString("clientModeButton"));
        QVERIFY(w.clientModeButton->isChecked());
        QVERIFY(!w.serverSocket->active());
        QCOMPARE(ui.status(), QString("Disconnected"));

        QVERIFY(ui.connectTo(device.port()));
        w.manualButton->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Down);
        QCOMPARE(focusName(), QString("autoButton"));
        QVERIFY(w.autoButton->isChecked());
        QVERIFY(w.cycleTimer->enabled());
        QVERIFY(w.clientModeButton->isChecked()); // the other pair is left alone
        press(Qt::Key_Up);
        QCOMPARE(focusName(), QString("manualButton"));
        QVERIFY(w.manualButton->isChecked());
        QVERIFY(!w.cycleTimer->enabled());
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    // Enter, keypad Enter and Space each press the focused button once.
    void keysPressFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const std::pair<const char *, std::pair<Qt::Key, Qt::KeyboardModifier>> keys[] = {
            {"Return", {Qt::Key_Return, Qt::NoModifier}},
            {"keypad Enter", {Qt::Key_Enter, Qt::KeypadModifier}},
            {"Space", {Qt::Key_Space, Qt::NoModifier}}};
        for (const char *button :
             {"connectButton", "sendButton", "disconnectButton", "clearButton"})
            for (const auto &[keyName, key] : keys)
                QTest::addRow("%s, %s", button, keyName)
                    << QString(button) << int(key.first) << int(key.second);
    }

    void keysPressFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);

        PeerServer device;
        WindowDriver ui;
        MainWindow &w = ui.window();
        QVERIFY(activate(w));
        for (QPushButton *b : pushButtons(w))
            QVERIFY(!b->isDefault() && !b->autoDefault());
        if (button == "sendButton") {
            QVERIFY(ui.connectTo(device.port()));
            ui.setText(w.frameEdit, "00 01");
        }
        auto *target = static_cast<QPushButton *>(byName(w, button));
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusName(), button);
        ui.markLog();
        const ClickCount clicks(w);
        QSignalSpy pressed(target, &QAbstractButton::clicked);

        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(clicks.total(), 1);

        // What the press did, as the operator sees it.
        if (button == "connectButton") {
            QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{"No address specified."});
        } else if (button == "sendButton") {
            QCOMPARE(ui.newLines(), QStringList{"-Send-       00 01"});
            QTRY_COMPARE(device.received(), QByteArray::fromHex("0001"));
        } else if (button == "disconnectButton") {
            QCOMPARE(ui.status(), QString("Disconnected"));
        } else {
            QCOMPARE(w.trafficLog->toPlainText(), QString());
        }
    }

    // Enter in a single-line edit presses nothing and changes nothing.
    void enterInEditPressesNothing_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const char *edit : {"ipEdit", "portEdit", "frameEdit", "statusEdit", "cycleEdit"}) {
            QTest::addRow("%s, Return", edit) << QString(edit) << int(Qt::Key_Return) << 0;
            QTest::addRow("%s, keypad Enter", edit)
                << QString(edit) << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        }
    }

    void enterInEditPressesNothing()
    {
        QFETCH(QString, edit);
        QFETCH(int, key);
        QFETCH(int, modifiers);

        PeerServer device;
        WindowDriver ui;
        MainWindow &w = ui.window();
        QVERIFY(activate(w));
        QVERIFY(ui.connectTo(device.port())); // every button enabled
        ui.setText(w.frameEdit, "00 01");
        ui.markLog();
        auto *target = static_cast<QLineEdit *>(byName(w, edit));
        target->setFocus(Qt::TabFocusReason);
        const QString text = target->text();
        const QString status = ui.status();
        const ClickCount clicks(w);

        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(20); // anything queued behind the key has run
        QCOMPARE(clicks.total(), 0);
        QCOMPARE(focusName(), edit);
        QCOMPARE(target->text(), text);
        QCOMPARE(ui.status(), status);
        QCOMPARE(ui.newLines(), QStringList());
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QCOMPARE(device.received(), QByteArray());
    }
};

QTEST_MAIN(tst_keyboard)
#include "tst_keyboard.moc"
