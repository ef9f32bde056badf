// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class ClientSocket;
class CycleTimer;
class LabeledEdit;
class LogView;
class ServerClientSocket;
class ServerSocket;

// The fixed answer of the server role to every chunk it receives: a read
// holding registers response, unit 0xFE, one register of value 0.
inline constexpr std::array<std::uint8_t, 11> CannedReply = {0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                                                             0xFE, 0x03, 0x02, 0x00, 0x00};

// The main window. The program keeps no state of its own beyond its controls,
// the two sockets and the cycle timer: the mode is which mode button is
// checked. Every handler runs on the UI thread, one at a time, and reaches the
// error report through the guard it is bound with.
class TForm1 : public QWidget {
public:
    static constexpr int kReceiveBufferSize = 1000;
    static constexpr int kServerReplyDelayMs = 500;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    QLineEdit *EditIp = nullptr;
    QLineEdit *EditPort;
    QLabel *Label1;
    QLabel *Label2;
    QPushButton *ButtonConn;
    QLineEdit *EditMsg;
    QLabel *msg;
    QPushButton *ButtonSend;
    LogView *Memo1 = nullptr;
    ClientSocket *ClientSocket1;
    QPushButton *ButtonDisconn;
    QGroupBox *RadioGroup1;
    QRadioButton *RadioButtonClient;
    QRadioButton *RadioButtonServer;
    ServerSocket *ServerSocket1;
    QLineEdit *EditStatus;
    QLabel *LableStatus;
    QPushButton *ButtonClear;
    QGroupBox *GroupBoxSend;
    LabeledEdit *LabeledEditCycle;
    QRadioButton *RadioButtonManual;
    QRadioButton *RadioButtonAuto;
    CycleTimer *Timer1;

    void FormCreate();
    void ButtonClearClick();
    void ButtonConnClick();
    void ButtonDisconnClick();
    void ClientSocket1Connecting();
    void ClientSocket1Connect();
    void ClientSocket1Disconnect();
    void ClientSocket1Read();
    void ClientSocket1Write();
    void ButtonSendClick();
    void RadioButtonManualClick();
    void RadioButtonAutoClick();
    void Timer1Timer();
    void RadioButtonClientClick();
    void RadioButtonServerClick();
    void ServerSocket1Listen();
    void ServerSocket1Accept(ServerClientSocket &socket);
    void ServerSocket1GetSocket(int handle);
    void ServerSocket1ClientConnect(ServerClientSocket &socket);
    void ServerSocket1ClientDisconnect(ServerClientSocket &socket);
    void ServerSocket1ClientRead(ServerClientSocket &socket);
    void ServerSocket1ClientWrite(ServerClientSocket &socket);

    // Parse the frame text, send it, log it; shared by Send and the cycle.
    void SendEditedFrame();

    // Window pixels per pixel of the design layout (drawn for a 13-pixel font).
    double layoutScale() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void CreateControls();
    void PlaceControls();
    void BindEvents();
    void AppendLogLine(const QString &text);
};

// The one main window, while it exists.
extern TForm1 *Form1;
