// SPDX-License-Identifier: MIT
// The window worked from the keyboard alone: the tab chain both ways, the
// arrow keys within a radio pair, Enter and Space on a focused button.
#include "log/log_view.h"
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
QList<std::pair<QString, QWidget *>> focusable(TForm1 &w)
{
    return {{"EditIp", w.EditIp},
            {"EditPort", w.EditPort},
            {"ButtonConn", w.ButtonConn},
            {"EditMsg", w.EditMsg},
            {"ButtonSend", w.ButtonSend},
            {"Memo1", w.Memo1},
            {"ButtonDisconn", w.ButtonDisconn},
            {"RadioButtonClient", w.RadioButtonClient},
            {"RadioButtonServer", w.RadioButtonServer},
            {"EditStatus", w.EditStatus},
            {"ButtonClear", w.ButtonClear},
            {"RadioButtonManual", w.RadioButtonManual},
            {"RadioButtonAuto", w.RadioButtonAuto},
            {"LabeledEditCycle", w.LabeledEditCycle}};
}

QWidget *byName(TForm1 &w, const QString &name)
{
    for (const auto &[n, widget] : focusable(w))
        if (n == name)
            return widget;
    return nullptr;
}

QString focusName(TForm1 &w)
{
    QWidget *focus = QApplication::focusWidget();
    for (const auto &[n, widget] : focusable(w))
        if (widget == focus)
            return n;
    return focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("none");
}

// A key pressed and released where the focus is, as the window system delivers it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

bool activate(TForm1 &w)
{
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

QList<QPushButton *> pushButtons(TForm1 &w)
{
    return {w.ButtonConn, w.ButtonSend, w.ButtonDisconn, w.ButtonClear};
}

// Counts the clicks of every push button.
struct ClickCount {
    explicit ClickCount(TForm1 &w)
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

        const QStringList atStart = {"EditPort",   "ButtonConn",    "EditMsg",
                                     "Memo1",      "ButtonDisconn", "RadioButtonClient",
                                     "EditStatus", "ButtonClear",   "LabeledEditCycle",
                                     "EditIp"};
        auto backward = [](QStringList forwardCycle) {
            // The same cycle the other way, starting from its last stop.
            const QString start = forwardCycle.takeLast();
            std::reverse(forwardCycle.begin(), forwardCycle.end());
            forwardCycle.append(start);
            return forwardCycle;
        };
        QTest::newRow("just started, Tab") << int(JustStarted) << "EditIp" << true << atStart;
        QTest::newRow("just started, Shift+Tab")
            << int(JustStarted) << "EditIp" << false << backward(atStart);

        const QStringList server = {"Memo1",       "RadioButtonServer", "EditStatus",
                                    "ButtonClear", "LabeledEditCycle",  "EditPort"};
        QTest::newRow("server, Tab") << int(ServerByArrow) << "EditPort" << true << server;
        QTest::newRow("server, Shift+Tab")
            << int(ServerByArrow) << "EditPort" << false << backward(server);

        const QStringList connected = {
            "EditPort",    "ButtonConn",        "EditMsg",           "ButtonSend",
            "Memo1",       "ButtonDisconn",     "RadioButtonClient", "EditStatus",
            "ButtonClear", "RadioButtonManual", "LabeledEditCycle",  "EditIp"};
        QTest::newRow("connected, Tab") << int(Connected) << "EditIp" << true << connected;
        QTest::newRow("connected, Shift+Tab")
            << int(Connected) << "EditIp" << false << backward(connected);

        QStringList autoChecked = connected;
        autoChecked.replace(autoChecked.indexOf("RadioButtonManual"), "RadioButtonAuto");
        QTest::newRow("Auto, Tab") << int(AutoByArrow) << "EditIp" << true << autoChecked;
        QTest::newRow("Auto, Shift+Tab")
            << int(AutoByArrow) << "EditIp" << false << backward(autoChecked);

        // Leaving the focused but unchecked button, the chain goes on as
        // usual and never comes back to it.
        QTest::newRow("focus without check, Tab")
            << int(FocusWithoutCheck) << "RadioButtonServer" << true
            << QStringList{"EditStatus",    "ButtonClear",       "LabeledEditCycle", "EditIp",
                           "EditPort",      "ButtonConn",        "EditMsg",          "Memo1",
                           "ButtonDisconn", "RadioButtonClient", "EditStatus"};
        QTest::newRow("focus without check, Shift+Tab")
            << int(FocusWithoutCheck) << "RadioButtonServer" << false
            << QStringList{"RadioButtonClient",
                           "ButtonDisconn",
                           "Memo1",
                           "EditMsg",
                           "ButtonConn",
                           "EditPort",
                           "EditIp",
                           "LabeledEditCycle",
                           "ButtonClear",
                           "EditStatus",
                           "RadioButtonClient"};
    }

    void tabChain()
    {
        QFETCH(int, setup);
        QFETCH(QString, start);
        QFETCH(bool, forward);
        QFETCH(QStringList, stops);

        PeerServer device;
        WindowDriver ui;
        TForm1 &w = ui.window();
        QVERIFY(activate(w));
        QCOMPARE(focusName(w), QString("EditIp"));

        switch (Setup(setup)) {
        case JustStarted:
            break;
        case ServerByArrow:
            ui.setText(w.EditPort, "0");
            w.RadioButtonClient->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Down);
            QVERIFY(w.RadioButtonServer->isChecked());
            QVERIFY(w.ServerSocket1->active());
            break;
        case Connected:
            QVERIFY(ui.connectTo(device.port()));
            break;
        case AutoByArrow:
            QVERIFY(ui.connectTo(device.port()));
            w.RadioButtonManual->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Down);
            QVERIFY(w.RadioButtonAuto->isChecked());
            break;
        case FocusWithoutCheck:
            w.RadioButtonServer->setFocus(Qt::MouseFocusReason);
            QVERIFY(!w.RadioButtonServer->isChecked());
            break;
        }
        byName(w, start)->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusName(w), start);

        QStringList reached;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (forward)
                press(Qt::Key_Tab);
            else
                press(Qt::Key_Backtab, Qt::ShiftModifier);
            reached << focusName(w);
        }
        QCOMPARE(reached, stops);
        // Tabbing checks nothing.
        QCOMPARE(w.RadioButtonServer->isChecked(), setup == ServerByArrow);
        QCOMPARE(w.RadioButtonAuto->isChecked(), setup == AutoByArrow);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    // An arrow key moves within a pair and checks the button it reaches,
    // which runs that button's handler.
    void arrowsCheckWithinPair()
    {
        PeerServer device;
        WindowDriver ui;
        TForm1 &w = ui.window();
        QVERIFY(activate(w));

        ui.setText(w.EditPort, "0");
        for (int i = 0; i < 10 && QApplication::focusWidget() != w.RadioButtonClient; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(focusName(w), QString("RadioButtonClient"));
        press(Qt::Key_Down);
        QCOMPARE(focusName(w), QString("RadioButtonServer"));
        QVERIFY(w.RadioButtonServer->isChecked());
        QVERIFY(!w.RadioButtonClient->isChecked());
        QCOMPARE(ui.newLines(), QStringList{"OnListen"});
        QCOMPARE(ui.status(), QString("Listening"));
        press(Qt::Key_Up);
        QCOMPARE(focusName(w), QString("RadioButtonClient"));
        QVERIFY(w.RadioButtonClient->isChecked());
        QVERIFY(!w.ServerSocket1->active());
        QCOMPARE(ui.status(), QString("Disconnected"));

        QVERIFY(ui.connectTo(device.port()));
        w.RadioButtonManual->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Down);
        QCOMPARE(focusName(w), QString("RadioButtonAuto"));
        QVERIFY(w.RadioButtonAuto->isChecked());
        QVERIFY(w.Timer1->enabled());
        QVERIFY(w.RadioButtonClient->isChecked()); // the other pair is left alone
        press(Qt::Key_Up);
        QCOMPARE(focusName(w), QString("RadioButtonManual"));
        QVERIFY(w.RadioButtonManual->isChecked());
        QVERIFY(!w.Timer1->enabled());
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
        for (const char *button : {"ButtonConn", "ButtonSend", "ButtonDisconn", "ButtonClear"})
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
        TForm1 &w = ui.window();
        QVERIFY(activate(w));
        for (QPushButton *b : pushButtons(w))
            QVERIFY(!b->isDefault() && !b->autoDefault());
        if (button == "ButtonSend") {
            QVERIFY(ui.connectTo(device.port()));
            ui.setText(w.EditMsg, "00 01");
        }
        auto *target = static_cast<QPushButton *>(byName(w, button));
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusName(w), button);
        ui.markLog();
        const ClickCount clicks(w);
        QSignalSpy pressed(target, &QAbstractButton::clicked);

        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(clicks.total(), 1);

        // What the press did, as the operator sees it.
        if (button == "ButtonConn") {
            QTRY_COMPARE(WindowDriver::errorTexts(), QStringList{"No address specified."});
        } else if (button == "ButtonSend") {
            QCOMPARE(ui.newLines(), QStringList{"-Send-       00 01"});
            QTRY_COMPARE(device.received(), QByteArray::fromHex("0001"));
        } else if (button == "ButtonDisconn") {
            QCOMPARE(ui.status(), QString("Disconnected"));
        } else {
            QCOMPARE(w.Memo1->toPlainText(), QString());
        }
    }

    // Enter in a single-line edit presses nothing and changes nothing.
    void enterInEditPressesNothing_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const char *edit :
             {"EditIp", "EditPort", "EditMsg", "EditStatus", "LabeledEditCycle"}) {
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
        TForm1 &w = ui.window();
        QVERIFY(activate(w));
        QVERIFY(ui.connectTo(device.port())); // every button enabled
        ui.setText(w.EditMsg, "00 01");
        ui.markLog();
        auto *target = static_cast<QLineEdit *>(byName(w, edit));
        target->setFocus(Qt::TabFocusReason);
        const QString text = target->text();
        const QString status = ui.status();
        const ClickCount clicks(w);

        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(20); // anything queued behind the key has run
        QCOMPARE(clicks.total(), 0);
        QCOMPARE(focusName(w), edit);
        QCOMPARE(target->text(), text);
        QCOMPARE(ui.status(), status);
        QCOMPARE(ui.newLines(), QStringList());
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QCOMPARE(device.received(), QByteArray());
    }
};

QTEST_MAIN(tst_keyboard)
#include "tst_keyboard.moc"
