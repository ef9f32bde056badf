// SPDX-License-Identifier: MIT
#include "ui/main_window.h"

#include "core/error_guard.h"
#include "core/integer_syntax.h"
#include "frame/frame_parser.h"
#include "log/help_text.h"
#include "log/log_view.h"
#include "log/traffic_log.h"
#include "net/client_socket.h"
#include "net/server_socket.h"
#include "ui/cycle_timer.h"
#include "ui/error_report.h"
#include "ui/keyboard.h"
#include "ui/labeled_edit.h"
#include "ui/screen_fit.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include <algorithm>
#include <limits>
#include <string_view>

MainWindow *Form1 = nullptr;

namespace {
// The layout is drawn for a font whose text height is 13 pixels.
constexpr double kDesignTextHeight = 13.0;
constexpr int kDesignClientWidth = 540;
constexpr int kDesignClientHeight = 247;

const QString kSendPrefix = QStringLiteral("-Send-       ");
constexpr std::string_view kReceivePrefix = "-Receive-  ";

// Binds a control's event to a handler through the error guard.
template<class Sender, class Signal, class Handler>
void bindClick(Sender *sender, Signal signal, Handler handler)
{
    QObject::connect(sender, signal, sender, [handler](auto &&...) { guarded(handler); });
}

// A radio button's click fires only when it becomes checked.
void bindChosen(QRadioButton *button, std::function<void()> handler)
{
    QObject::connect(button, &QAbstractButton::toggled, button, [handler](bool checked) {
        if (checked)
            guarded(handler);
    });
}
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    ErrorReport::instance();
    Form1 = this;
    createControls();
    move(275, 184);
    placeControls();
    fitOnScreenWhenOpened(*this);
    bindEvents();
    guarded([this] { onCreated(); });
}

MainWindow::~MainWindow()
{
    // Sockets close without raising any event while the window goes away.
    delete serverSocket;
    serverSocket = nullptr;
    delete clientSocket;
    clientSocket = nullptr;
    if (Form1 == this)
        Form1 = nullptr;
}

void MainWindow::createControls()
{
    setWindowTitle(QStringLiteral("mbwire - Modbus/TCP test tool"));
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    // Created in the order of the tab chain; the frame and the labels take no focus.
    modeFrame = new QGroupBox(QStringLiteral("Mode"), this);
    ipLabel = new QLabel(QStringLiteral("ip"), this);
    portLabel = new QLabel(QStringLiteral("port"), this);
    frameLabel = new QLabel(QStringLiteral("msg"), this);
    statusLabel = new QLabel(QStringLiteral("Status"), this);

    ipEdit = new QLineEdit(this);
    portEdit = new QLineEdit(QStringLiteral("502"), this);
    connectButton = new QPushButton(QStringLiteral("Connect"), this);
    frameEdit = new QLineEdit(this);
    sendButton = new QPushButton(QStringLiteral("Send"), this);
    sendButton->setEnabled(false);

    trafficLog = new LogView(this);
    trafficLog->setPlainText(logHelpText());

    disconnectButton = new QPushButton(QStringLiteral("Disconnect"), this);
    clientModeButton = new QRadioButton(QStringLiteral("Client"), this);
    serverModeButton = new QRadioButton(QStringLiteral("Server"), this);
    clientModeButton->setChecked(true);
    statusEdit = new QLineEdit(this);
    clearButton = new QPushButton(QStringLiteral("Clear"), this);

    sendModeBox = new QGroupBox(QStringLiteral("Send"), this);
    sendModeBox->setEnabled(false);
    manualButton = new QRadioButton(QStringLiteral("Manual"), sendModeBox);
    autoButton = new QRadioButton(QStringLiteral("Auto"), sendModeBox);
    manualButton->setChecked(true);

    cycleEdit = new LabeledEdit(QStringLiteral("Cycle"), this);
    cycleEdit->setText(QStringLiteral("1000"));

    // Each pair of radio buttons is exclusive on its own.
    auto *modeGroup = new QButtonGroup(this);
    modeGroup->addButton(clientModeButton);
    modeGroup->addButton(serverModeButton);
    auto *cycleGroup = new QButtonGroup(this);
    cycleGroup->addButton(manualButton);
    cycleGroup->addButton(autoButton);
    keepTabStopOnChecked(*modeGroup);
    keepTabStopOnChecked(*cycleGroup);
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

    clientSocket = new ClientSocket(this);
    serverSocket = new ServerSocket(this);
    cycleTimer = new CycleTimer(this);

    const QList<QWidget *> tabOrder = {
        ipEdit,      portEdit,         connectButton,    frameEdit,        sendButton,
        trafficLog,  disconnectButton, clientModeButton, serverModeButton, statusEdit,
        clearButton, manualButton,     autoButton,       cycleEdit};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    ipEdit->setFocus();
}

double MainWindow::layoutScale() const
{
    // The layout was drawn for a font 13 pixels high; a font that runs wider
    // than that one scales by its width instead, so every caption still fits
    // beside its control.
    const QFontMetrics metrics(font());
    double scale = metrics.height() / kDesignTextHeight;
    for (const auto &[label, designWidth] :
         {std::pair{statusLabel, 30}, {portLabel, 18}, {frameLabel, 19}})
        scale = std::max(scale, metrics.horizontalAdvance(label->text()) / double(designWidth));
    return scale;
}

void MainWindow::placeControls()
{
    const double scale = layoutScale();
    auto px = [scale](int v) { return int(v * scale + 0.5); };
    auto place = [&px](QWidget *w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    // Labels size themselves to their caption, as the originals did.
    auto placeLabel = [&px](QLabel *label, int left, int top) {
        label->move(px(left), px(top));
        label->adjustSize();
    };

    resize(px(kDesignClientWidth), px(kDesignClientHeight));

    placeLabel(ipLabel, 8, 32);
    placeLabel(portLabel, 152, 32);
    placeLabel(frameLabel, 8, 112);
    placeLabel(statusLabel, 8, 80);
    place(ipEdit, 40, 24, 97, 21);
    place(portEdit, 184, 24, 41, 21);
    place(connectButton, 152, 72, 73, 25);
    place(frameEdit, 40, 112, 273, 21);
    place(sendButton, 232, 152, 81, 25);
    place(trafficLog, 328, 16, 201, 217);
    place(disconnectButton, 240, 72, 73, 25);
    place(modeFrame, 24, 144, 81, 89);
    place(clientModeButton, 32, 168, 65, 17);
    place(serverModeButton, 32, 200, 57, 17);
    place(statusEdit, 40, 72, 89, 21);
    place(clearButton, 240, 24, 75, 25);
    place(sendModeBox, 128, 144, 89, 89);
    place(manualButton, 8, 24, 73, 17);
    place(autoButton, 8, 56, 65, 17);
    place(cycleEdit, 232, 208, 81, 21);
    placeLabel(cycleEdit->editLabel(), 232, 192);
    // The frame is drawn behind the mode buttons, which are not its children.
    modeFrame->lower();
}

void MainWindow::changeEvent(QEvent *event)
{
    // A new font (a theme or DPI change) scales the whole layout with it.
    if (event->type() == QEvent::FontChange && trafficLog)
        placeControls();
    QWidget::changeEvent(event);
}

void MainWindow::bindEvents()
{
    bindClick(clearButton, &QPushButton::clicked, [this] { onClearClicked(); });
    bindClick(connectButton, &QPushButton::clicked, [this] { onConnectClicked(); });
    bindClick(disconnectButton, &QPushButton::clicked, [this] { onDisconnectClicked(); });
    bindClick(sendButton, &QPushButton::clicked, [this] { onSendClicked(); });
    bindChosen(manualButton, [this] { onManualChosen(); });
    bindChosen(autoButton, [this] { onAutoChosen(); });
    bindChosen(clientModeButton, [this] { onClientModeChosen(); });
    bindChosen(serverModeButton, [this] { onServerModeChosen(); });

    // The timer and the sockets run their events through the guard themselves.
    cycleTimer->onTimer = [this] { onCycleTick(); };

    clientSocket->onConnecting = [this] { onClientConnecting(); };
    clientSocket->onConnect = [this] { onClientConnected(); };
    clientSocket->onDisconnect = [this] { onClientDisconnected(); };
    clientSocket->onRead = [this] { onClientReadyRead(); };
    clientSocket->onWrite = [this] { onClientReadyWrite(); };

    serverSocket->onListen = [this] { onServerListening(); };
    serverSocket->onAccept = [this](ServerConnection &s) { onPeerAccepted(s); };
    serverSocket->onGetSocket = [this](int handle) { onPeerSocketAccepted(handle); };
    serverSocket->onClientConnect = [this](ServerConnection &s) { onPeerConnected(s); };
    serverSocket->onClientDisconnect = [this](ServerConnection &s) { onPeerDisconnected(s); };
    serverSocket->onClientRead = [this](ServerConnection &s) { onPeerReadyRead(s); };
    serverSocket->onClientWrite = [this](ServerConnection &s) { onPeerReadyWrite(s); };
}

// ---- window and log

void MainWindow::onCreated()
{
    statusEdit->setText(QStringLiteral("Disconnected"));
}

void MainWindow::onClearClicked()
{
    trafficLog->clear();
}

// ---- client connection

void MainWindow::onConnectClicked()
{
    clientSocket->setAddress(ipEdit->text());
    clientSocket->setPort(parseInteger(portEdit->text()));
    clientSocket->setActive(true);
}

void MainWindow::onDisconnectClicked()
{
    clientSocket->setActive(false);
    sendButton->setEnabled(false);
}

void MainWindow::onClientConnecting()
{
    appendLogLine(*trafficLog, QStringLiteral("OnConnecting"));
}

void MainWindow::onClientConnected()
{
    sendButton->setEnabled(true);
    sendModeBox->setEnabled(true);
    appendLogLine(*trafficLog, QStringLiteral("OnConnect"));
    statusEdit->setText(QStringLiteral("Connected"));
}

void MainWindow::onClientDisconnected()
{
    appendLogLine(*trafficLog, QStringLiteral("OnDisconnect"));
    statusEdit->setText(QStringLiteral("Disconnected"));
}

void MainWindow::onClientReadyRead()
{
    appendLogLine(*trafficLog, QStringLiteral("OnRead"));
    std::uint8_t buffer[kReceiveBufferSize];
    // At most one buffer per read; the rest waits for the next notification.
    const int waiting = std::min(clientSocket->bytesAvailable(), kReceiveBufferSize);
    const int received = clientSocket->receive(buffer, waiting);
    appendHexDumpLine(*trafficLog, kReceivePrefix, buffer, std::size_t(std::max(received, 0)));
}

void MainWindow::onClientReadyWrite()
{
    appendLogLine(*trafficLog, QStringLiteral("OnWrite"));
}

// ---- sending

void MainWindow::sendEditedFrame()
{
    FrameBuffer frame;
    const int count = parseFrameText(frameEdit->text(), frame);
    // Whatever the connection does not take at once is dropped, never queued.
    clientSocket->send(frame.data(), count);
    appendLogLine(*trafficLog, kSendPrefix + frameEdit->text());
}

void MainWindow::onSendClicked()
{
    sendEditedFrame();
}

void MainWindow::onCycleTick()
{
    sendEditedFrame();
}

void MainWindow::onAutoChosen()
{
    const std::int32_t cycle = parseInteger(cycleEdit->text());
    cycleTimer->setInterval(static_cast<std::uint32_t>(cycle));
    cycleTimer->setEnabled(true);
}

void MainWindow::onManualChosen()
{
    cycleTimer->setEnabled(false);
}

// ---- mode switching

void MainWindow::onServerModeChosen()
{
    clientSocket->setActive(false);
    serverSocket->setPort(parseInteger(portEdit->text()));
    serverSocket->open();
    for (QWidget *w : {static_cast<QWidget *>(ipEdit), static_cast<QWidget *>(connectButton),
                       static_cast<QWidget *>(sendButton), static_cast<QWidget *>(disconnectButton),
                       static_cast<QWidget *>(frameEdit), static_cast<QWidget *>(sendModeBox)})
        w->setEnabled(false);
    statusEdit->setText(QStringLiteral("Listening"));
}

void MainWindow::onClientModeChosen()
{
    serverSocket->close();
    for (QWidget *w : {static_cast<QWidget *>(ipEdit), static_cast<QWidget *>(connectButton),
                       static_cast<QWidget *>(frameEdit), static_cast<QWidget *>(disconnectButton)})
        w->setEnabled(true);
    if (!clientSocket->active())
        statusEdit->setText(QStringLiteral("Disconnected"));
}

// ---- server responder

void MainWindow::onServerListening()
{
    appendLogLine(*trafficLog, QStringLiteral("OnListen"));
}

void MainWindow::onPeerSocketAccepted(int)
{
    appendLogLine(*trafficLog, QStringLiteral("OnGetThread"));
}

void MainWindow::onPeerConnected(ServerConnection &)
{
    appendLogLine(*trafficLog, QStringLiteral("OnClientConnect"));
}

void MainWindow::onPeerAccepted(ServerConnection &)
{
    appendLogLine(*trafficLog, QStringLiteral("OnAccept"));
}

void MainWindow::onPeerReadyWrite(ServerConnection &)
{
    appendLogLine(*trafficLog, QStringLiteral("OnClientWrite"));
}

void MainWindow::onPeerReadyRead(ServerConnection &socket)
{
    appendLogLine(*trafficLog, QStringLiteral("OnClientRead"));
    std::uint8_t buffer[kReceiveBufferSize];
    const int waiting = std::min(socket.bytesAvailable(), kReceiveBufferSize);
    const int received = socket.receive(buffer, waiting);
    appendHexDumpLine(*trafficLog, {}, buffer, std::size_t(std::max(received, 0)));
    // A plain blocking pause: replies leave strictly one after another.
    QThread::msleep(kServerReplyDelayMs);
    socket.send(kCannedReply.data(), int(kCannedReply.size()));
}

void MainWindow::onPeerDisconnected(ServerConnection &)
{
    appendLogLine(*trafficLog, QStringLiteral("OnClientDisconnet"));
}
