// SPDX-License-Identifier: MIT
#include "log/view/log_view.h"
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
// A control of the window by its objectName, which is its member's name.
QWidget *control(MainWindow &w, const QString &name)
{
    return w.findChild<QWidget *>(name);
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
        return log->lineText(LineIndex(0));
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
    {"ipLabel", {8, 32, 8, 13}, true},
    {"portLabel", {152, 32, 18, 13}, true},
    {"frameLabel", {8, 112, 19, 13}, true},
    {"statusLabel", {8, 80, 30, 13}, true},
    {"ipEdit", {40, 24, 97, 21}, false},
    {"portEdit", {184, 24, 41, 21}, false},
    {"connectButton", {152, 72, 73, 25}, false},
    {"frameEdit", {40, 112, 273, 21}, false},
    {"sendButton", {232, 152, 81, 25}, false},
    {"trafficLog", {328, 16, 201, 217}, false},
    {"disconnectButton", {240, 72, 73, 25}, false},
    {"modeFrame", {24, 144, 81, 89}, false},
    {"clientModeButton", {32, 168, 65, 17}, false},
    {"serverModeButton", {32, 200, 57, 17}, false},
    {"statusEdit", {40, 72, 89, 21}, false},
    {"clearButton", {240, 24, 75, 25}, false},
    {"sendModeBox", {128, 144, 89, 89}, false},
    {"manualButton", {8, 24, 73, 17}, false}, // in sendModeBox
    {"autoButton", {8, 56, 65, 17}, false},   // in sendModeBox
    {"cycleEdit", {232, 208, 81, 21}, false},
};

// Checks that every control sits at its design rectangle times one common
// scale (within a pixel of rounding), and that the scale gives the text at
// least the room the window's font needs.
void checkLayout(MainWindow &w, QStringList &faults)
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
    // Places in the window of what sits inside sendModeBox or beside an edit.
    auto inWindow = [&w](QWidget *c) { return QRect(c->mapTo(&w, QPoint(0, 0)), c->size()); };
    check("manualButton in the window", inWindow(w.manualButton), {136, 168, 73, 17}, true);
    check("autoButton in the window", inWindow(w.autoButton), {136, 200, 65, 17}, true);
    check("Cycle label", w.cycleEdit->editLabel()->geometry(), {232, 192, 26, 13}, true);

    // Each caption is shown whole and ends before the control it names.
    const QList<std::pair<QLabel *, QWidget *>> beside = {{w.ipLabel, w.ipEdit},
                                                          {w.portLabel, w.portEdit},
                                                          {w.frameLabel, w.frameEdit},
                                                          {w.statusLabel, w.statusEdit}};
    for (const auto &[label, edit] : beside) {
        if (label->width() < label->fontMetrics().horizontalAdvance(label->text()))
            faults << label->text() + QStringLiteral(" is cut");
        if (label->geometry().right() >= edit->x())
            faults << label->text() + QStringLiteral(" runs into its edit");
    }
}

QList<QRect> allGeometries(MainWindow &w)
{
    QList<QRect> rects;
    for (QWidget *child : w.findChildren<QWidget *>())
        if (!child->isWindow())
            rects.append(child->geometry());
    return rects;
}

// Records whether anything was ever added to the log or the status changed.
struct ActivityWatch {
    explicit ActivityWatch(MainWindow &w)
    {
        QObject::connect(w.trafficLog, &LogView::textChanged, w.trafficLog,
                         [this] { logged = true; });
        QObject::connect(w.statusEdit, &QLineEdit::textChanged, w.statusEdit,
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
        row("ipLabel", "QLabel", "window", "ip", true);
        row("portLabel", "QLabel", "window", "port", true);
        row("frameLabel", "QLabel", "window", "msg", true);
        row("statusLabel", "QLabel", "window", "Status", true);
        row("ipEdit", "QLineEdit", "window", "", true);
        row("portEdit", "QLineEdit", "window", "502", true);
        row("connectButton", "QPushButton", "window", "Connect", true);
        row("frameEdit", "QLineEdit", "window", "", true);
        row("sendButton", "QPushButton", "window", "Send", false);
        row("trafficLog", "LogView", "window", "The Modbus request will be of the ", true);
        row("disconnectButton", "QPushButton", "window", "Disconnect", true);
        row("modeFrame", "QGroupBox", "window", "Mode", true);
        row("clientModeButton", "QRadioButton", "window", "Client", true, 1);
        row("serverModeButton", "QRadioButton", "window", "Server", true, 0);
        row("statusEdit", "QLineEdit", "window", "Disconnected", true);
        row("clearButton", "QPushButton", "window", "Clear", true);
        row("sendModeBox", "QGroupBox", "window", "Send", false);
        // Inside the disabled sendModeBox: they take no input.
        row("manualButton", "QRadioButton", "sendModeBox", "Manual", false, 1);
        row("autoButton", "QRadioButton", "sendModeBox", "Auto", false, 0);
        row("cycleEdit", "QLineEdit", "window", "1000", true);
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
        MainWindow &w = ui.window();
        QCOMPARE(w.windowTitle(), QString("mbwire - Modbus/TCP test tool"));
        QCOMPARE(ui.status(), QString("Disconnected"));
        QVERIFY(!w.isMaximized());

        QVERIFY(w.clientSocket);
        QVERIFY(!w.clientSocket->active());
        QCOMPARE(w.clientSocket->port(), 0);
        QCOMPARE(w.clientSocket->address(), QString());
        QVERIFY(w.serverSocket);
        QVERIFY(!w.serverSocket->active());
        QCOMPARE(w.serverSocket->port(), 0);
        QVERIFY(w.cycleTimer);
        QVERIFY(!w.cycleTimer->enabled());
        QCOMPARE(w.cycleTimer->interval(), 1000u);
        // The components and the caption of the cycle are known by name too.
        QCOMPARE(ui.find("clientSocket"), static_cast<QObject *>(w.clientSocket));
        QCOMPARE(ui.find("serverSocket"), static_cast<QObject *>(w.serverSocket));
        QCOMPARE(ui.find("cycleTimer"), static_cast<QObject *>(w.cycleTimer));
        QCOMPARE(ui.find("cycleLabel"), static_cast<QObject *>(w.cycleEdit->editLabel()));

        // The log is editable, has a vertical scroll bar and no horizontal
        // one (it wraps), and Tab leaves it without inserting anything.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.trafficLog->setFocus();
        QTest::keyClicks(w.trafficLog, "x");
        QCOMPARE(w.trafficLog->lineText(LineIndex(0)),
                 QString("xThe Modbus request will be of the "));
        QVERIFY(w.trafficLog->verticalScrollBar()->isVisible());
        QCOMPARE(w.trafficLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w.trafficLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QTest::keyClick(w.trafficLog, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.disconnectButton);
        QCOMPARE(w.trafficLog->lineText(LineIndex(0)),
                 QString("xThe Modbus request will be of the "));
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    void layoutKeepsItsProportions()
    {
        WindowDriver ui;
        MainWindow &w = ui.window();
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
        MainWindow &w = ui.window();
        QLabel *label = w.cycleEdit->editLabel();
        QVERIFY(label);
        QCOMPARE(label->text(), QString("Cycle"));
        QCOMPARE(label->parentWidget(), &w);
        QVERIFY(label->isVisible());
        // Its place at scale is checked with the layout; here: left-aligned, above.
        QCOMPARE(label->x(), w.cycleEdit->x());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        QVERIFY(label->geometry().bottom() < w.cycleEdit->y());

        QVERIFY(label->isEnabled());
        w.cycleEdit->setEnabled(false);
        QVERIFY(!label->isEnabled());
        w.cycleEdit->setEnabled(true);
        QVERIFY(label->isEnabled());
    }

    void resizingMovesNoControl()
    {
        WindowDriver ui;
        MainWindow &w = ui.window();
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

    void focusStartsInIpEditAndTabFollowsOrder()
    {
        WindowDriver ui;
        MainWindow &w = ui.window();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), w.ipEdit);

        QTest::keyClicks(static_cast<QWidget *>(nullptr), "127.0.0.1"); // to whatever has the focus
        QCOMPARE(w.ipEdit->text(), QString("127.0.0.1"));

        // The disabled sendButton and the Send mode buttons are skipped; of the
        // mode pair only the checked button is a tab stop.
        const QList<QWidget *> chain = {
            w.portEdit,         w.connectButton, w.frameEdit,   w.trafficLog, w.disconnectButton,
            w.clientModeButton, w.statusEdit,    w.clearButton, w.cycleEdit,  w.ipEdit};
        for (QWidget *next : chain) {
            QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void clickingCheckedModeButtonRunsNoHandler()
    {
        WindowDriver ui;
        MainWindow &w = ui.window();
        // onClientModeChosen would write the status back to "Disconnected".
        ui.setText(w.statusEdit, "untouched");
        ui.click(w.clientModeButton);
        QVERIFY(w.clientModeButton->isChecked());
        QCOMPARE(ui.status(), QString("untouched"));
        QCOMPARE(ui.newLines(), QStringList());

        // The other button runs its handler once and unchecks only its sibling.
        ui.setText(w.portEdit, "0");
        ui.click(w.serverModeButton);
        QCOMPARE(ui.newLines(), QStringList{"OnListen"});
        QVERIFY(w.serverModeButton->isChecked());
        QVERIFY(!w.clientModeButton->isChecked());
        QVERIFY(w.manualButton->isChecked());
        QVERIFY(!w.autoButton->isChecked());

        ui.setText(w.statusEdit, "untouched");
        ui.click(w.serverModeButton);
        QCOMPARE(ui.newLines(), QStringList{"OnListen"});
        QCOMPARE(ui.status(), QString("untouched"));
        QVERIFY(w.serverSocket->active());
        QVERIFY(WindowDriver::errorBoxes().isEmpty());

        ui.click(w.clientModeButton);
        QVERIFY(!w.serverSocket->active());
        QCOMPARE(ui.status(), QString("Disconnected"));
    }

    void sendModeButtons()
    {
        PeerServer device;
        WindowDriver ui;
        MainWindow &w = ui.window();

        // While sendModeBox is disabled its buttons take no input.
        ui.click(w.autoButton);
        QVERIFY(w.manualButton->isChecked());
        QVERIFY(!w.autoButton->isChecked());
        QVERIFY(!w.cycleTimer->enabled());

        QVERIFY(ui.connectTo(device.port()));
        QVERIFY(w.sendModeBox->isEnabled());
        ui.click(w.autoButton);
        QVERIFY(w.cycleTimer->enabled());
        QVERIFY(w.autoButton->isChecked());
        QVERIFY(!w.manualButton->isChecked());
        QVERIFY(w.clientModeButton->isChecked()); // the other pair is left alone
        QVERIFY(!w.serverModeButton->isChecked());

        // Clicking Auto again would read this cycle time and fail.
        ui.setText(w.cycleEdit, "not a number");
        ui.click(w.autoButton);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QVERIFY(w.cycleTimer->enabled());
        QCOMPARE(w.cycleTimer->interval(), 1000u);

        ui.click(w.manualButton);
        QVERIFY(!w.cycleTimer->enabled());
        QVERIFY(w.clientModeButton->isChecked());
    }

    void disabledSendDoesNothing()
    {
        WindowDriver ui;
        MainWindow &w = ui.window();
        QVERIFY(!w.sendButton->isEnabled());
        ui.setText(w.frameEdit, "ZZ"); // Send would report this token
        ui.click(w.sendButton);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QCOMPARE(ui.newLines(), QStringList());
    }

    void closingWhileConnectedLogsNothing()
    {
        PeerServer device;
        auto ui = std::make_unique<WindowDriver>();
        QVERIFY(ui->connectTo(device.port()));
        QTRY_COMPARE(device.connectionCount(), 1);
        const QString logAtClose = (*ui)->trafficLog->toPlainText();
        ActivityWatch watch(ui->window());

        QVERIFY((*ui)->close());
        QTest::qWait(50);
        QCOMPARE((*ui)->trafficLog->toPlainText(), logAtClose);
        ui.reset(); // the window goes away as at the end of the program

        QVERIFY(!watch.logged);
        QVERIFY(!watch.statusChanged);
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QTRY_COMPARE(device.connection()->state(), QAbstractSocket::UnconnectedState);
    }

    void closingWhileListeningLogsNothing()
    {
        auto ui = std::make_unique<WindowDriver>();
        MainWindow &w = ui->window();
        ui->setText(w.portEdit, "0");
        ui->click(w.serverModeButton);
        QVERIFY(w.serverSocket->active());
        const quint16 port = quint16(w.serverSocket->localPort());
        QVERIFY(port != 0);
        PeerClient peer(port);
        QTRY_VERIFY(ui->newLines().contains("OnClientWrite"));
        const QString logAtClose = w.trafficLog->toPlainText();
        ActivityWatch watch(w);

        QVERIFY(w.close());
        QTest::qWait(50);
        QCOMPARE(w.trafficLog->toPlainText(), logAtClose);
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
