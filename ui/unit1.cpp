// SPDX-License-Identifier: MIT
#include "ui/unit1.h"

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

TForm1 *Form1 = nullptr;

namespace {
// The layout is drawn for a font whose text height is 13 pixels.
constexpr double kDesignTextHeight = 13.0;
constexpr int kDesignClientWidth = 540;
constexpr int kDesignClientHeight = 247;

const QString kSendPrefix = QStringLiteral("-Send-       ");
constexpr std::string_view kReceivePrefix = "-Receive-  ";

// Binds a control's event to a handler through the error guard.
template<class Sender, class Signal, class Handler>
void bind(Sender *sender, Signal signal, Handler handler)
{
    QObject::connect(sender, signal, sender, [handler](auto &&...) { guarded(handler); });
}

// A radio button's click fires only when it becomes checked.
void bindChecked(QRadioButton *button, std::function<void()> handler)
{
    QObject::connect(button, &QAbstractButton::toggled, button, [handler](bool checked) {
        if (checked)
            guarded(handler);
    });
}
} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
{
    ErrorReport::instance();
    Form1 = this;
    CreateControls();
    move(275, 184);
    PlaceControls();
    fitOnScreenWhenOpened(*this);
    BindEvents();
    guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // Sockets close without raising any event while the window goes away.
    delete ServerSocket1;
    ServerSocket1 = nullptr;
    delete ClientSocket1;
    ClientSocket1 = nullptr;
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::CreateControls()
{
    setWindowTitle(QStringLiteral("mbwire - Modbus/TCP test tool"));
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    // Created in the order of the tab chain; the frame and the labels take no focus.
    RadioGroup1 = new QGroupBox(QStringLiteral("Mode"), this);
    Label1 = new QLabel(QStringLiteral("ip"), this);
    Label2 = new QLabel(QStringLiteral("port"), this);
    msg = new QLabel(QStringLiteral("msg"), this);
    LableStatus = new QLabel(QStringLiteral("Status"), this);

    EditIp = new QLineEdit(this);
    EditPort = new QLineEdit(QStringLiteral("502"), this);
    ButtonConn = new QPushButton(QStringLiteral("Connect"), this);
    EditMsg = new QLineEdit(this);
    ButtonSend = new QPushButton(QStringLiteral("Send"), this);
    ButtonSend->setEnabled(false);

    Memo1 = new LogView(this);
    Memo1->setPlainText(logHelpText());

    ButtonDisconn = new QPushButton(QStringLiteral("Disconnect"), this);
    RadioButtonClient = new QRadioButton(QStringLiteral("Client"), this);
    RadioButtonServer = new QRadioButton(QStringLiteral("Server"), this);
    RadioButtonClient->setChecked(true);
    EditStatus = new QLineEdit(this);
    ButtonClear = new QPushButton(QStringLiteral("Clear"), this);

    GroupBoxSend = new QGroupBox(QStringLiteral("Send"), this);
    GroupBoxSend->setEnabled(false);
    RadioButtonManual = new QRadioButton(QStringLiteral("Manual"), GroupBoxSend);
    RadioButtonAuto = new QRadioButton(QStringLiteral("Auto"), GroupBoxSend);
    RadioButtonManual->setChecked(true);

    LabeledEditCycle = new LabeledEdit(QStringLiteral("Cycle"), this);
    LabeledEditCycle->setText(QStringLiteral("1000"));

    // Each pair of radio buttons is exclusive on its own.
    auto *modeGroup = new QButtonGroup(this);
    modeGroup->addButton(RadioButtonClient);
    modeGroup->addButton(RadioButtonServer);
    auto *cycleGroup = new QButtonGroup(this);
    cycleGroup->addButton(RadioButtonManual);
    cycleGroup->addButton(RadioButtonAuto);
    keepTabStopOnChecked(*modeGroup);
    keepTabStopOnChecked(*cycleGroup);
    // A focused button is pressed by Enter as by Space; none is a default button.
    for (QPushButton *button : {ButtonConn, ButtonSend, ButtonDisconn, ButtonClear})
        pressOnEnter(*button);

    // No edit has a length limit of its own: QLineEdit's default of 32767
    // characters would silently cut a long pasted frame and send other bytes.
    for (QLineEdit *edit :
         {EditIp, EditPort, EditMsg, EditStatus, static_cast<QLineEdit *>(LabeledEditCycle)})
        edit->setMaxLength(std::numeric_limits<int>::max());

    // Names for screen readers and UI automation: each edit is called by the
    // label beside it (a buddy, without an accelerator).
    const std::pair<QLabel *, QWidget *> buddies[] = {
        {Label1, EditIp}, {Label2, EditPort}, {msg, EditMsg}, {LableStatus, EditStatus}};
    for (const auto &[label, edit] : buddies) {
        label->setBuddy(edit);
        edit->setAccessibleName(label->text());
    }
    Memo1->setAccessibleName(QStringLiteral("Traffic log"));
    LabeledEditCycle->setAccessibleName(QStringLiteral("Cycle"));

    ClientSocket1 = new ClientSocket(this);
    ServerSocket1 = new ServerSocket(this);
    Timer1 = new CycleTimer(this);

    const QList<QWidget *> tabOrder = {
        EditIp,      EditPort,          ButtonConn,        EditMsg,           ButtonSend,
        Memo1,       ButtonDisconn,     RadioButtonClient, RadioButtonServer, EditStatus,
        ButtonClear, RadioButtonManual, RadioButtonAuto,   LabeledEditCycle};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    EditIp->setFocus();
}

double TForm1::layoutScale() const
{
    // The layout was drawn for a font 13 pixels high; a font that runs wider
    // than that one scales by its width instead, so every caption still fits
    // beside its control.
    const QFontMetrics metrics(font());
    double scale = metrics.height() / kDesignTextHeight;
    for (const auto &[label, designWidth] : {std::pair{LableStatus, 30}, {Label2, 18}, {msg, 19}})
        scale = std::max(scale, metrics.horizontalAdvance(label->text()) / double(designWidth));
    return scale;
}

void TForm1::PlaceControls()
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

    placeLabel(Label1, 8, 32);
    placeLabel(Label2, 152, 32);
    placeLabel(msg, 8, 112);
    placeLabel(LableStatus, 8, 80);
    place(EditIp, 40, 24, 97, 21);
    place(EditPort, 184, 24, 41, 21);
    place(ButtonConn, 152, 72, 73, 25);
    place(EditMsg, 40, 112, 273, 21);
    place(ButtonSend, 232, 152, 81, 25);
    place(Memo1, 328, 16, 201, 217);
    place(ButtonDisconn, 240, 72, 73, 25);
    place(RadioGroup1, 24, 144, 81, 89);
    place(RadioButtonClient, 32, 168, 65, 17);
    place(RadioButtonServer, 32, 200, 57, 17);
    place(EditStatus, 40, 72, 89, 21);
    place(ButtonClear, 240, 24, 75, 25);
    place(GroupBoxSend, 128, 144, 89, 89);
    place(RadioButtonManual, 8, 24, 73, 17);
    place(RadioButtonAuto, 8, 56, 65, 17);
    place(LabeledEditCycle, 232, 208, 81, 21);
    placeLabel(LabeledEditCycle->editLabel(), 232, 192);
    // The frame is drawn behind the mode buttons, which are not its children.
    RadioGroup1->lower();
}

void TForm1::changeEvent(QEvent *event)
{
    // A new font (a theme or DPI change) scales the whole layout with it.
    if (event->type() == QEvent::FontChange && Memo1)
        PlaceControls();
    QWidget::changeEvent(event);
}

void TForm1::BindEvents()
{
    bind(ButtonClear, &QPushButton::clicked, [this] { ButtonClearClick(); });
    bind(ButtonConn, &QPushButton::clicked, [this] { ButtonConnClick(); });
    bind(ButtonDisconn, &QPushButton::clicked, [this] { ButtonDisconnClick(); });
    bind(ButtonSend, &QPushButton::clicked, [this] { ButtonSendClick(); });
    bindChecked(RadioButtonManual, [this] { RadioButtonManualClick(); });
    bindChecked(RadioButtonAuto, [this] { RadioButtonAutoClick(); });
    bindChecked(RadioButtonClient, [this] { RadioButtonClientClick(); });
    bindChecked(RadioButtonServer, [this] { RadioButtonServerClick(); });

    // The timer and the sockets run their events through the guard themselves.
    Timer1->onTimer = [this] { Timer1Timer(); };

    ClientSocket1->onConnecting = [this] { ClientSocket1Connecting(); };
    ClientSocket1->onConnect = [this] { ClientSocket1Connect(); };
    ClientSocket1->onDisconnect = [this] { ClientSocket1Disconnect(); };
    ClientSocket1->onRead = [this] { ClientSocket1Read(); };
    ClientSocket1->onWrite = [this] { ClientSocket1Write(); };

    ServerSocket1->onListen = [this] { ServerSocket1Listen(); };
    ServerSocket1->onAccept = [this](ServerClientSocket &s) { ServerSocket1Accept(s); };
    ServerSocket1->onGetSocket = [this](int handle) { ServerSocket1GetSocket(handle); };
    ServerSocket1->onClientConnect = [this](ServerClientSocket &s) {
        ServerSocket1ClientConnect(s);
    };
    ServerSocket1->onClientDisconnect = [this](ServerClientSocket &s) {
        ServerSocket1ClientDisconnect(s);
    };
    ServerSocket1->onClientRead = [this](ServerClientSocket &s) { ServerSocket1ClientRead(s); };
    ServerSocket1->onClientWrite = [this](ServerClientSocket &s) { ServerSocket1ClientWrite(s); };
}

void TForm1::AppendLogLine(const QString &text)
{
    ::AppendLogLine(*Memo1, text);
}

// ---- window and log

void TForm1::FormCreate()
{
    EditStatus->setText(QStringLiteral("Disconnected"));
}

void TForm1::ButtonClearClick()
{
    Memo1->clear();
}

// ---- client connection

void TForm1::ButtonConnClick()
{
    ClientSocket1->setAddress(EditIp->text());
    ClientSocket1->setPort(StrToInt(EditPort->text()));
    ClientSocket1->setActive(true);
}

void TForm1::ButtonDisconnClick()
{
    ClientSocket1->setActive(false);
    ButtonSend->setEnabled(false);
}

void TForm1::ClientSocket1Connecting()
{
    AppendLogLine(QStringLiteral("OnConnecting"));
}

void TForm1::ClientSocket1Connect()
{
    ButtonSend->setEnabled(true);
    GroupBoxSend->setEnabled(true);
    AppendLogLine(QStringLiteral("OnConnect"));
    EditStatus->setText(QStringLiteral("Connected"));
}

void TForm1::ClientSocket1Disconnect()
{
    AppendLogLine(QStringLiteral("OnDisconnect"));
    EditStatus->setText(QStringLiteral("Disconnected"));
}

void TForm1::ClientSocket1Read()
{
    AppendLogLine(QStringLiteral("OnRead"));
    std::uint8_t buffer[kReceiveBufferSize];
    // At most one buffer per read; the rest waits for the next notification.
    const int waiting = std::min(ClientSocket1->receiveLength(), kReceiveBufferSize);
    const int received = ClientSocket1->receiveBuf(buffer, waiting);
    appendHexDumpLine(*Memo1, kReceivePrefix, buffer, std::size_t(std::max(received, 0)));
}

void TForm1::ClientSocket1Write()
{
    AppendLogLine(QStringLiteral("OnWrite"));
}

// ---- sending

void TForm1::SendEditedFrame()
{
    FrameBuffer frame;
    const int count = ParseFrameText(EditMsg->text(), frame);
    // Whatever the connection does not take at once is dropped, never queued.
    ClientSocket1->sendBuf(frame.data(), count);
    AppendLogLine(kSendPrefix + EditMsg->text());
}

void TForm1::ButtonSendClick()
{
    SendEditedFrame();
}

void TForm1::Timer1Timer()
{
    SendEditedFrame();
}

void TForm1::RadioButtonAutoClick()
{
    const std::int32_t cycle = StrToInt(LabeledEditCycle->text());
    Timer1->setInterval(static_cast<std::uint32_t>(cycle));
    Timer1->setEnabled(true);
}

void TForm1::RadioButtonManualClick()
{
    Timer1->setEnabled(false);
}

// ---- mode switching

void TForm1::RadioButtonServerClick()
{
    ClientSocket1->setActive(false);
    ServerSocket1->setPort(StrToInt(EditPort->text()));
    ServerSocket1->open();
    for (QWidget *w : {static_cast<QWidget *>(EditIp), static_cast<QWidget *>(ButtonConn),
                       static_cast<QWidget *>(ButtonSend), static_cast<QWidget *>(ButtonDisconn),
                       static_cast<QWidget *>(EditMsg), static_cast<QWidget *>(GroupBoxSend)})
        w->setEnabled(false);
    EditStatus->setText(QStringLiteral("Listening"));
}

void TForm1::RadioButtonClientClick()
{
    ServerSocket1->close();
    for (QWidget *w : {static_cast<QWidget *>(EditIp), static_cast<QWidget *>(ButtonConn),
                       static_cast<QWidget *>(EditMsg), static_cast<QWidget *>(ButtonDisconn)})
        w->setEnabled(true);
    if (!ClientSocket1->active())
        EditStatus->setText(QStringLiteral("Disconnected"));
}

// ---- server responder

void TForm1::ServerSocket1Listen()
{
    AppendLogLine(QStringLiteral("OnListen"));
}

void TForm1::ServerSocket1GetSocket(int)
{
    AppendLogLine(QStringLiteral("OnGetThread"));
}

void TForm1::ServerSocket1ClientConnect(ServerClientSocket &)
{
    AppendLogLine(QStringLiteral("OnClientConnect"));
}

void TForm1::ServerSocket1Accept(ServerClientSocket &)
{
    AppendLogLine(QStringLiteral("OnAccept"));
}

void TForm1::ServerSocket1ClientWrite(ServerClientSocket &)
{
    AppendLogLine(QStringLiteral("OnClientWrite"));
}

void TForm1::ServerSocket1ClientRead(ServerClientSocket &socket)
{
    AppendLogLine(QStringLiteral("OnClientRead"));
    std::uint8_t buffer[kReceiveBufferSize];
    const int waiting = std::min(socket.receiveLength(), kReceiveBufferSize);
    const int received = socket.receiveBuf(buffer, waiting);
    appendHexDumpLine(*Memo1, {}, buffer, std::size_t(std::max(received, 0)));
    // A plain blocking pause: replies leave strictly one after another.
    QThread::msleep(kServerReplyDelayMs);
    socket.sendBuf(CannedReply.data(), int(CannedReply.size()));
}

void TForm1::ServerSocket1ClientDisconnect(ServerClientSocket &)
{
    AppendLogLine(QStringLiteral("OnClientDisconnet"));
}
