// SPDX-License-Identifier: MIT
// The window itself: its controls, their state at start, and which event
// reaches which handler. The handlers live in a file for each behaviour.
#include "ui/main_window.h"

#include "core/error_guard.h"
#include "log/view/log_announcer.h"
#include "log/view/log_view.h"
#include "net/client_socket.h"
#include "net/server_socket.h"
#include "ui/cycle_timer.h"
#include "ui/error_report.h"
#include "ui/help_text.h"
#include "ui/keyboard.h"
#include "ui/labeled_edit.h"
#include "ui/line_edit_accessible.h"
#include "ui/radio_group_accessible.h"
#include "ui/screen_fit.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <limits>

namespace {
// Gives a control or component the name of the member that holds it.
template<class Object> Object *named(Object *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// The one error boundary of the program: a handler runs to its end or to the
// first error it raises, which goes to the error report, never into the event
// loop or back into the socket layer that raised the event.
template<class... Args>
std::function<void(Args...)> guard(MainWindow *window, void (MainWindow::*handler)(Args...))
{
    return [window, handler](Args... args) { guarded([&] { (window->*handler)(args...); }); };
}

// A push button's click.
void bindClick(QPushButton *button, MainWindow *window, void (MainWindow::*handler)())
{
    QObject::connect(button, &QAbstractButton::clicked, window,
                     [run = guard(window, handler)] { run(); });
}

// A radio button's click, which fires only when the button becomes checked.
void bindChosen(QRadioButton *button, MainWindow *window, void (MainWindow::*handler)())
{
    QObject::connect(button, &QAbstractButton::toggled, window,
                     [run = guard(window, handler)](bool checked) {
                         if (checked)
                             run();
                     });
}
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    ErrorReport::instance();
    createControls();
    move(275, 184);
    placeControls();
    m_controlsPlaced = true;
    fitOnScreenWhenOpened(*this);
    bindEvents();
    guard(this, &MainWindow::onCreated)();
}

MainWindow::~MainWindow()
{
    // The sockets go first and close every connection without an event, so
    // that nothing reaches a handler while the controls go away.
    delete serverSocket;
    delete clientSocket;
}

void MainWindow::createControls()
{
    // Screen readers read every edit whole.
    LineEditAccessible::install();
    setWindowTitle(QStringLiteral("mbwire - Modbus/TCP test tool"));
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    // Created in the order of the tab chain; the frame and the labels take no focus.
    modeFrame = named(new QGroupBox(QStringLiteral("Mode"), this), "modeFrame");
    ipLabel = named(new QLabel(QStringLiteral("ip"), this), "ipLabel");
    portLabel = named(new QLabel(QStringLiteral("port"), this), "portLabel");
    frameLabel = named(new QLabel(QStringLiteral("msg"), this), "frameLabel");
    statusLabel = named(new QLabel(QStringLiteral("Status"), this), "statusLabel");

    ipEdit = named(new QLineEdit(this), "ipEdit");
    portEdit = named(new QLineEdit(QStringLiteral("502"), this), "portEdit");
    connectButton = named(new QPushButton(QStringLiteral("Connect"), this), "connectButton");
    frameEdit = named(new QLineEdit(this), "frameEdit");
    sendButton = named(new QPushButton(QStringLiteral("Send"), this), "sendButton");
    sendButton->setEnabled(false);

    trafficLog = named(new LogView(this), "trafficLog");
    trafficLog->setPlainText(logHelpText());
    // A screen reader hears the lines the program adds, wherever the focus is.
    logAnnouncer = named(new LogAnnouncer(trafficLog), "logAnnouncer");

    disconnectButton =
        named(new QPushButton(QStringLiteral("Disconnect"), this), "disconnectButton");
    clientModeButton = named(new QRadioButton(QStringLiteral("Client"), this), "clientModeButton");
    serverModeButton = named(new QRadioButton(QStringLiteral("Server"), this), "serverModeButton");
    clientModeButton->setChecked(true);
    statusEdit = named(new QLineEdit(this), "statusEdit");
    clearButton = named(new QPushButton(QStringLiteral("Clear"), this), "clearButton");

    sendModeBox = named(new QGroupBox(QStringLiteral("Send"), this), "sendModeBox");
    sendModeBox->setEnabled(false);
    manualButton = named(new QRadioButton(QStringLiteral("Manual"), sendModeBox), "manualButton");
    autoButton = named(new QRadioButton(QStringLiteral("Auto"), sendModeBox), "autoButton");
    manualButton->setChecked(true);

    cycleEdit = named(new LabeledEdit(QStringLiteral("Cycle"), this), "cycleEdit");
    named(cycleEdit->editLabel(), "cycleLabel");
    cycleEdit->setText(QStringLiteral("1000"));

    // Each pair of radio buttons is exclusive on its own.
    auto *modeGroup = named(new QButtonGroup(this), "modeGroup");
    modeGroup->addButton(clientModeButton);
    modeGroup->addButton(serverModeButton);
    auto *sendModeGroup = named(new QButtonGroup(this), "sendModeGroup");
    sendModeGroup->addButton(manualButton);
    sendModeGroup->addButton(autoButton);
    keepTabStopOnChecked(*modeGroup);
    keepTabStopOnChecked(*sendModeGroup);
    // The mode buttons are drawn over their frame, not inside it: screen
    // readers hear the frame's title with them all the same.
    labelButtonsByFrame(*modeFrame, {clientModeButton, serverModeButton});
    // A focused button is pressed by Enter as by Space; none is a default button.
    for (QPushButton *button : {connectButton, sendButton, disconnectButton, clearButton})
        pressOnEnter(*button);

    // No edit has a length limit of its own: QLineEdit's default of 32767
    // characters would silently cut a long pasted frame and send other bytes.
    for (QLineEdit *edit :
         {ipEdit, portEdit, frameEdit, statusEdit, static_cast<QLineEdit *>(cycleEdit)})
        edit->setMaxLength(std::numeric_limits<int>::max());

    // Names for screen readers and UI automation: each edit is called by the
    // label beside it (a buddy, without an accelerator).
    const std::pair<QLabel *, QWidget *> buddies[] = {{ipLabel, ipEdit},
                                                      {portLabel, portEdit},
                                                      {frameLabel, frameEdit},
                                                      {statusLabel, statusEdit}};
    for (const auto &[label, edit] : buddies) {
        label->setBuddy(edit);
        edit->setAccessibleName(label->text());
    }
    trafficLog->setAccessibleName(QStringLiteral("Traffic log"));
    cycleEdit->setAccessibleName(QStringLiteral("Cycle"));

    clientSocket = named(new ClientSocket(this), "clientSocket");
    serverSocket = named(new ServerSocket(this), "serverSocket");
    cycleTimer = named(new CycleTimer(this), "cycleTimer");

    const QList<QWidget *> tabOrder = {
        ipEdit,      portEdit,         connectButton,    frameEdit,        sendButton,
        trafficLog,  disconnectButton, clientModeButton, serverModeButton, statusEdit,
        clearButton, manualButton,     autoButton,       cycleEdit};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    ipEdit->setFocus();
}

void MainWindow::bindEvents()
{
    bindClick(clearButton, this, &MainWindow::onClearClicked);
    bindClick(connectButton, this, &MainWindow::onConnectClicked);
    bindClick(disconnectButton, this, &MainWindow::onDisconnectClicked);
    bindClick(sendButton, this, &MainWindow::onSendClicked);
    bindChosen(manualButton, this, &MainWindow::onManualChosen);
    bindChosen(autoButton, this, &MainWindow::onAutoChosen);
    bindChosen(clientModeButton, this, &MainWindow::onClientModeChosen);
    bindChosen(serverModeButton, this, &MainWindow::onServerModeChosen);

    cycleTimer->onTimer = guard(this, &MainWindow::onCycleTick);

    clientSocket->onConnecting = guard(this, &MainWindow::onClientConnecting);
    clientSocket->onConnect = guard(this, &MainWindow::onClientConnected);
    clientSocket->onDisconnect = guard(this, &MainWindow::onClientDisconnected);
    clientSocket->onRead = guard(this, &MainWindow::onClientReadyRead);
    clientSocket->onWrite = guard(this, &MainWindow::onClientReadyWrite);

    serverSocket->onListen = guard(this, &MainWindow::onServerListening);
    serverSocket->onGetSocket = guard(this, &MainWindow::onPeerSocketAccepted);
    serverSocket->onClientConnect = guard(this, &MainWindow::onPeerConnected);
    serverSocket->onAccept = guard(this, &MainWindow::onPeerAccepted);
    serverSocket->onClientWrite = guard(this, &MainWindow::onPeerReadyWrite);
    serverSocket->onClientRead = guard(this, &MainWindow::onPeerReadyRead);
    serverSocket->onClientDisconnect = guard(this, &MainWindow::onPeerDisconnected);

    // What the sockets report of themselves (a notification that carried an
    // error) goes to the same report as the errors of the handlers.
    clientSocket->onError = reportError;
    serverSocket->onError = reportError;
}

void MainWindow::onCreated()
{
    statusEdit->setText(QStringLiteral("Disconnected"));
}

void MainWindow::onClearClicked()
{
    trafficLog->clear();
}
