// SPDX-License-Identifier: MIT
#include "log/log_view.h"
#include "net/client_socket.h"
#include "net/server_socket.h"
#include "support/loopback_peer.h"
#include "support/window_driver.h"
#include "ui/cycle_timer.h"
#include "ui/labeled_edit.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <cmath>

namespace {
// The 20 visible controls by name.
QWidget *control(TForm1 &w, const QString &name)
{
    const QList<std::pair<const char *, QWidget *>> all = {
        {"Label1", w.Label1},
        {"Label2", w.Label2},
        {"msg", w.msg},
        {"LableStatus", w.LableStatus},
        {"EditIp", w.EditIp},
        {"EditPort", w.EditPort},
        {"ButtonConn", w.ButtonConn},
        {"EditMsg", w.EditMsg},
        {"ButtonSend", w.ButtonSend},
        {"Memo1", w.Memo1},
        {"ButtonDisconn", w.ButtonDisconn},
        {"RadioGroup1", w.RadioGroup1},
        {"RadioButtonClient", w.RadioButtonClient},
        {"RadioButtonServer", w.RadioButtonServer},
        {"EditStatus", w.EditStatus},
        {"ButtonClear", w.ButtonClear},
        {"GroupBoxSend", w.GroupBoxSend},
        {"RadioButtonManual", w.RadioButtonManual},
        {"RadioButtonAuto", w.RadioButtonAuto},
        {"LabeledEditCycle", w.LabeledEditCycle},
    };
    for (const auto &[n, widget] : all)
        if (name == QLatin1String(n))
            return widget;
    return nullptr;
}

QString caption(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *group = qobject_cast<QGroupBox *>(w))
        return group->title();
    if (auto *log = qobject_cast<LogView *>(w))
        return log->lineText(0);
    return QString();
}

int checkedState(QWidget *w)
{
    auto *radio = qobject_cast<QRadioButton *>(w);
    return radio ? int(radio->isChecked()) : -1;
}

bool near(int actual, double expected)
{
    return std::abs(actual - expected) <= 1.0;
}

QString describe(const QRect &actual, const QRectF &expected)
{
    return QStringLiteral("actual %1,%2 %3x%4, expected %5,%6 %7x%8")
        .arg(actual.x())
        .arg(actual.y())
        .arg(actual.width())
        .arg(actual.height())
        .arg(expected.x())
        .arg(expected.y())
        .arg(expected.width())
        .arg(expected.height());
}

struct DesignRect {
    const char *name;
    QRect rect;
    bool label; // sizes itself to its caption: only the top-left corner is placed
};
const DesignRect kDesign[] = {
    {"Label1", {8, 32, 8, 13}, true},
    {"Label2", {152, 32, 18, 13}, true},
    {"msg", {8, 112, 19, 13}, true},
    {"LableStatus", {8, 80, 30, 13}, true},
    {"EditIp", {40, 24, 97, 21}, false},
    {"EditPort", {184, 24, 41, 21}, false},
    {"ButtonConn", {152, 72, 73, 25}, false},
    {"EditMsg", {40, 112, 273, 21}, false},
    {"ButtonSend", {232, 152, 81, 25}, false},
    {"Memo1", {328, 16, 201, 217}, false},
    {"ButtonDisconn", {240, 72, 73, 25}, false},
    {"RadioGroup1", {24, 144, 81, 89}, false},
    {"RadioButtonClient", {32, 168, 65, 17}, false},
    {"RadioButtonServer", {32, 200, 57, 17}, false},
    {"EditStatus", {40, 72, 89, 21}, false},
    {"ButtonClear", {240, 24, 75, 25}, false},
    {"GroupBoxSend", {128, 144, 89, 89}, false},
    {"RadioButtonManual", {8, 24, 73, 17}, false}, // in GroupBoxSend
    {"RadioButtonAuto", {8, 56, 65, 17}, false},   // in GroupBoxSend
    {"LabeledEditCycle", {232, 208, 81, 21}, false},
};

// Checks that every control sits at its design rectangle times one common
// scale (within a pixel of rounding), and that the scale gives the text at
// least the room the window's font needs.
void checkLayout(TForm1 &w, QStringList &faults)
{
    faults.clear();
    double actualSum = 0;
    double designSum = 0;
    for (const DesignRect &d : kDesign) {
        if (d.label)
            continue;
        const QRect a = control(w, QLatin1String(d.name))->geometry();
        actualSum += a.x() + a.y() + a.width() + a.height();
        designSum += d.rect.x() + d.rect.y() + d.rect.width() + d.rect.height();
    }
    const double s = actualSum / designSum;
    const double textScale = QFontMetrics(w.font()).height() / 13.0;
    if (s < textScale - 0.01)
        faults << QStringLiteral("scale %1 below the text height's %2").arg(s).arg(textScale);

    auto check = [&](const QString &name, const QRect &a, const QRect &design, bool cornerOnly) {
        const QRectF e(design.x() * s, design.y() * s, design.width() * s, design.height() * s);
        bool ok = near(a.x(), e.x()) && near(a.y(), e.y());
        if (!cornerOnly)
            ok = ok && near(a.width(), e.width()) && near(a.height(), e.height());
        if (!ok)
            faults << name + QStringLiteral(" at scale %1: ").arg(s) + describe(a, e);
    };
    for (const DesignRect &d : kDesign)
        check(QLatin1String(d.name), control(w, QLatin1String(d.name))->geometry(), d.rect,
              d.label);
    // Places in the window of what sits inside GroupBoxSend or beside an edit.
    auto inWindow = [&w](QWidget *c) { return QRect(c->mapTo(&w, QPoint(0, 0)), c->size()); };
    check("RadioButtonManual in the window", inWindow(w.RadioButtonManual), {136, 168, 73, 17},
          true);
    check("RadioButtonAuto in the window", inWindow(w.RadioButtonAuto), {136, 200, 65, 17}, true);
    check("Cycle label", w.LabeledEditCycle->editLabel()->geometry(), {232, 192, 26, 13}, true);

    // Each caption is shown whole and ends before the control it names.
    const QList<std::pair<QLabel *, QWidget *>> beside = {{w.Label1, w.EditIp},
                                                          {w.Label2, w.EditPort},
                                                          {w.msg, w.EditMsg},
                                                          {w.LableStatus, w.EditStatus}};
    for (const auto &[label, edit] : beside) {
        if (label->width() < label->fontMetrics().horizontalAdvance(label->text()))
            faults << label->text() + QStringLiteral(" is cut");
        if (label->geometry().right() >= edit->x())
            faults << label->text() + QStringLiteral(" runs into its edit");
    }
}

QList<QRect> allGeometries(TForm1 &w)
{
    QList<QRect> rects;
    for (QWidget *child : w.findChildren<QWidget *>())
        if (!child->isWindow())
            rects.append(child->geometry());
    return rects;
}

// Records whether anything was ever added to the log or the status changed.
struct ActivityWatch {
    explicit ActivityWatch(TForm1 &w)
    {
        QObject::connect(w.Memo1, &LogView::textChanged, w.Memo1, [this] { logged = true; });
        QObject::connect(w.EditStatus, &QLineEdit::textChanged, w.EditStatus,
                         [this] { statusChanged = true; });
    }
    bool logged = false;
    bool statusChanged = false;
};
} // namespace

class tst_main_window : public QObject {
    Q_OBJECT

    void controlTable()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("checked"); // -1: not a radio button
        auto row = [](const char *name, const char *kind, const char *parent, const char *text,
                      bool enabled, int checked = -1) {
            QTest::newRow(name) << QString(kind) << QString(parent) << QString(text) << enabled
                                << checked;
        };
        row("Label1", "QLabel", "window", "ip", true);
        row("Label2", "QLabel", "window", "port", true);
        row("msg", "QLabel", "window", "msg", true);
        row("LableStatus", "QLabel", "window", "Status", true);
        row("EditIp", "QLineEdit", "window", "", true);
        row("EditPort", "QLineEdit", "window", "502", true);
        row("ButtonConn", "QPushButton", "window", "Connect", true);
        row("EditMsg", "QLineEdit", "window", "", true);
        row("ButtonSend", "QPushButton", "window", "Send", false);
        row("Memo1", "LogView", "window", "The Modbus request will be of the ", true);
        row("ButtonDisconn", "QPushButton", "window", "Disconnect", true);
        row("RadioGroup1", "QGroupBox", "window", "Mode", true);
        row("RadioButtonClient", "QRadioButton", "window", "Client", true, 1);
        row("RadioButtonServer", "QRadioButton", "window", "Server", true, 0);
        row("EditStatus", "QLineEdit", "window", "Disconnected", true);
        row("ButtonClear", "QPushButton", "window", "Clear", true);
        row("GroupBoxSend", "QGroupBox", "window", "Send", false);
        // Inside the disabled GroupBoxSend: they take no input.
        row("RadioButtonManual", "QRadioButton", "GroupBoxSend", "Manual", false, 1);
        row("RadioButtonAuto", "QRadioButton", "GroupBoxSend", "Auto", false, 0);
        row("LabeledEditCycle", "QLineEdit", "window", "1000", true);
    }

private Q_SLOTS:
    void controlsAtStart_data() { controlTable(); }
    void controlsAtStart()
    {
        QFETCH(QString, kind);
        QFETCH(QString, parentName);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(int, checked);

        WindowDriver ui;
        QWidget *w = control(ui.window(), QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(w);
        QVERIFY(w->inherits(kind.toLatin1()));
        QCOMPARE(w->parentWidget(),
                 parentName == "window" ? &ui.window() : control(ui.window(), parentName));
        QVERIFY(w->isVisible());
        QCOMPARE(caption(w), text);
        QCOMPARE(w->isEnabled(), enabled);
        QCOMPARE(checkedState(w), checked);
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            QVERIFY(!edit->isReadOnly());
    }

    void windowAtStart()
    {
        WindowDriver ui;
        TForm1 &w = ui.window();
        QCOMPARE(w.windowTitle(), QString("mbwire - Modbus/TCP test tool"));
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(!w.isMaximized());

        QVERIFY(w.ClientSocket1);
        QVERIFY(!w.ClientSocket1->active());
        QCOMPARE(w.ClientSocket1->port(), 0);
        QCOMPARE(w.ClientSocket1->address(), QString());
        QVERIFY(w.ServerSocket1);
        QVERIFY(!w.ServerSocket1->active());
        QCOMPARE(w.ServerSocket1->port(), 0);
        QVERIFY(w.Timer1);
        QVERIFY(!w.Timer1->enabled());
        QCOMPARE(w.Timer1->interval(), 1000u);

        // The log is editable, has a vertical scroll bar and no horizontal
        // one (it wraps), and Tab leaves it without inserting anything.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Memo1->setFocus();
        QTest::keyClicks(w.Memo1, "x");
        QCOMPARE(w.Memo1->lineText(0), QString("xThe Modbus request will be of the "));
        QVERIFY(w.Memo1->verticalScrollBar()->isVisible());
        QCOMPARE(w.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QTest::keyClick(w.Memo1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.ButtonDisconn);
        QCOMPARE(w.Memo1->lineText(0), QString("xThe Modbus request will be of the "));
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    void layoutKeepsItsProportions()
    {
        WindowDriver ui;
        TForm1 &w = ui.window();
        QStringList faults;
        checkLayout(w, faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("\n"))));

        // Other metrics: a font twice as high scales the whole layout with it.
        QFont big = w.font();
        big.setPixelSize(2 * QFontInfo(w.font()).pixelSize());
        w.setFont(big);
        QVERIFY(QFontMetrics(w.font()).height() > 20);
        checkLayout(w, faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("\n"))));
    }

    void cycleCaptionAboveItsEdit()
    {
        WindowDriver ui;
        TForm1 &w = ui.window();
        QLabel *label = w.LabeledEditCycle->editLabel();
        QVERIFY(label);
        QCOMPARE(label->text(), QString("Cycle"));
        QCOMPARE(label->parentWidget(), &w);
        QVERIFY(label->isVisible());
        // Its place at scale is checked with the layout; here: left-aligned, above.
        QCOMPARE(label->x(), w.LabeledEditCycle->x());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        QVERIFY(label->geometry().bottom() < w.LabeledEditCycle->y());

        QVERIFY(label->isEnabled());
        w.LabeledEditCycle->setEnabled(false);
        QVERIFY(!label->isEnabled());
        w.LabeledEditCycle->setEnabled(true);
        QVERIFY(label->isEnabled());
    }

    void resizingMovesNoControl()
    {
        WindowDriver ui;
        TForm1 &w = ui.window();
        const QList<QRect> before = allGeometries(w);
        QVERIFY(before.size() >= 21);
        const QSize start = w.size();

        w.resize(start * 2);
        QTRY_COMPARE(w.size(), start * 2);
        QCOMPARE(allGeometries(w), before);

        w.resize(start / 2);
        QTRY_COMPARE(w.size(), start / 2);
        QCOMPARE(allGeometries(w), before);

        w.showMaximized();
        QTRY_VERIFY(w.isMaximized());
        QCOMPARE(allGeometries(w), before);
        w.showNormal();
        QTRY_VERIFY(!w.isMaximized());
        QCOMPARE(allGeometries(w), before);
    }

    void focusStartsInEditIpAndTabFollowsOrder()
    {
        WindowDriver ui;
        TForm1 &w = ui.window();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), w.EditIp);

        QTest::keyClicks(static_cast<QWidget *>(nullptr), "127.0.0.1"); // to whatever has the focus
        QCOMPARE(w.EditIp->text(), QString("127.0.0.1"));

        // The disabled ButtonSend and the Send mode buttons are skipped; of the
        // mode pair only the checked button is a tab stop.
        const QList<QWidget *> chain = {w.EditPort,   w.ButtonConn,    w.EditMsg,
                                        w.Memo1,      w.ButtonDisconn, w.RadioButtonClient,
                                        w.EditStatus, w.ButtonClear,   w.LabeledEditCycle,
                                        w.EditIp};
        for (QWidget *next : chain) {
            QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void clickingCheckedModeButtonRunsNoHandler()
    {
        WindowDriver ui;
        TForm1 &w = ui.window();
        // RadioButtonClientClick would write the status back to "Disconnected".
        ui.setText(w.EditStatus, "untouched");
        ui.click(w.RadioButtonClient);
        QVERIFY(w.RadioButtonClient->isChecked());
        QCOMPARE(ui.status(), QString("untouched"));
        QCOMPARE(ui.newLines(), QStringList());

        // The other button runs its handler once and unchecks only its sibling.
        ui.setText(w.EditPort, "0");
        ui.click(w.RadioButtonServer);
        QCOMPARE(ui.newLines(), QStringList{"OnListen"});
        QVERIFY(w.RadioButtonServer->isChecked());
        QVERIFY(!w.RadioButtonClient->isChecked());
        QVERIFY(w.RadioButtonManual->isChecked());
        QVERIFY(!w.RadioButtonAuto->isChecked());

        ui.setText(w.EditStatus, "untouched");
        ui.click(w.RadioButtonServer);
        QCOMPARE(ui.newLines(), QStringList{"OnListen"});
        QCOMPARE(ui.status(), QString("untouched"));
        QVERIFY(w.ServerSocket1->active());
        QVERIFY(WindowDriver::errorBoxes().isEmpty());

        ui.click(w.RadioButtonClient);
        QVERIFY(!w.ServerSocket1->active());
        QCOMPARE(ui.status(), QString("Disconnected"));
    }

    void sendModeButtons()
    {
        PeerServer device;
        WindowDriver ui;
        TForm1 &w = ui.window();

        // While GroupBoxSend is disabled its buttons take no input.
        ui.click(w.RadioButtonAuto);
        QVERIFY(w.RadioButtonManual->isChecked());
        QVERIFY(!w.RadioButtonAuto->isChecked());
        QVERIFY(!w.Timer1->enabled());

        QVERIFY(ui.connectTo(device.port()));
        QVERIFY(w.GroupBoxSend->isEnabled());
        ui.click(w.RadioButtonAuto);
        QVERIFY(w.Timer1->enabled());
        QVERIFY(w.RadioButtonAuto->isChecked());
        QVERIFY(!w.RadioButtonManual->isChecked());
        QVERIFY(w.RadioButtonClient->isChecked()); // the other pair is left alone
        QVERIFY(!w.RadioButtonServer->isChecked());

        // Clicking Auto again would read this cycle time and fail.
        ui.setText(w.LabeledEditCycle, "not a number");
        ui.click(w.RadioButtonAuto);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QVERIFY(w.Timer1->enabled());
        QCOMPARE(w.Timer1->interval(), 1000u);

        ui.click(w.RadioButtonManual);
        QVERIFY(!w.Timer1->enabled());
        QVERIFY(w.RadioButtonClient->isChecked());
    }

    void disabledSendDoesNothing()
    {
        WindowDriver ui;
        TForm1 &w = ui.window();
        QVERIFY(!w.ButtonSend->isEnabled());
        ui.setText(w.EditMsg, "ZZ"); // Send would report this token
        ui.click(w.ButtonSend);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QCOMPARE(ui.newLines(), QStringList());
    }

    void closingWhileConnectedLogsNothing()
    {
        PeerServer device;
        auto ui = std::make_unique<WindowDriver>();
        QVERIFY(ui->connectTo(device.port()));
        QTRY_COMPARE(device.connectionCount(), 1);
        const QString logAtClose = (*ui)->Memo1->toPlainText();
        ActivityWatch watch(ui->window());

        QVERIFY((*ui)->close());
        QTest::qWait(50);
        QCOMPARE((*ui)->Memo1->toPlainText(), logAtClose);
        ui.reset(); // the window goes away as at the end of the program

        QVERIFY(!watch.logged);
        QVERIFY(!watch.statusChanged);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QTRY_COMPARE(device.connection()->state(), QAbstractSocket::UnconnectedState);
    }

    void closingWhileListeningLogsNothing()
    {
        auto ui = std::make_unique<WindowDriver>();
        TForm1 &w = ui->window();
        ui->setText(w.EditPort, "0");
        ui->click(w.RadioButtonServer);
        QVERIFY(w.ServerSocket1->active());
        const quint16 port = quint16(w.ServerSocket1->localPort());
        QVERIFY(port != 0);
        PeerClient peer(port);
        QTRY_VERIFY(ui->newLines().contains("OnClientWrite"));
        const QString logAtClose = w.Memo1->toPlainText();
        ActivityWatch watch(w);

        QVERIFY(w.close());
        QTest::qWait(50);
        QCOMPARE(w.Memo1->toPlainText(), logAtClose);
        ui.reset();

        QVERIFY(!watch.logged);
        QVERIFY(!watch.statusChanged);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QTRY_VERIFY(peer.sawClose());

        // Nothing listens there any more.
        PeerClient late(port);
        QTRY_COMPARE(late.socket().state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!late.isConnected());
        QCOMPARE(late.socket().error(), QAbstractSocket::ConnectionRefusedError);
    }
};

QTEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
