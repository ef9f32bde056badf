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
class ServerConnection;
class ServerSocket;

// The fixed answer of the server role to every chunk it receives: a read
// holding registers response, unit 0xFE, one register of value 0.
inline constexpr std::array<std::uint8_t, 11> kCannedReply = {0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                                                              0xFE, 0x03, 0x02, 0x00, 0x00};

// The main window. The program keeps no state of its own beyond its controls,
// the two sockets and the cycle timer: the mode is which mode button is
// checked. Every handler runs on the UI thread, one at a time, and reaches the
// error report through the guard it is bound with.
class MainWindow : public QWidget {
public:
    static constexpr int kReceiveBufferSize = 1000;
    static constexpr int kServerReplyDelayMs = 500;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QLineEdit *ipEdit = nullptr;
    QLineEdit *portEdit;
    QLabel *ipLabel;
    QLabel *portLabel;
    QPushButton *connectButton;
    QLineEdit *frameEdit;
    QLabel *frameLabel;
    QPushButton *sendButton;
    LogView *trafficLog = nullptr;
    ClientSocket *clientSocket;
    QPushButton *disconnectButton;
    QGroupBox *modeFrame;
    QRadioButton *clientModeButton;
    QRadioButton *serverModeButton;
    ServerSocket *serverSocket;
    QLineEdit *statusEdit;
    QLabel *statusLabel;
    QPushButton *clearButton;
    QGroupBox *sendModeBox;
    LabeledEdit *cycleEdit;
    QRadioButton *manualButton;
    QRadioButton *autoButton;
    CycleTimer *cycleTimer;

    void onCreated();
    void onClearClicked();
    void onConnectClicked();
    void onDisconnectClicked();
    void onClientConnecting();
    void onClientConnected();
    void onClientDisconnected();
    void onClientReadyRead();
    void onClientReadyWrite();
    void onSendClicked();
    void onManualChosen();
    void onAutoChosen();
    void onCycleTick();
    void onClientModeChosen();
    void onServerModeChosen();
    void onServerListening();
    void onPeerAccepted(ServerConnection &socket);
    void onPeerSocketAccepted(int handle);
    void onPeerConnected(ServerConnection &socket);
    void onPeerDisconnected(ServerConnection &socket);
    void onPeerReadyRead(ServerConnection &socket);
    void onPeerReadyWrite(ServerConnection &socket);

    // Parse the frame text, send it, log it; shared by Send and the cycle.
    void sendEditedFrame();

    // Window pixels per pixel of the design layout (drawn for a 13-pixel font).
    double layoutScale() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void createControls();
    void placeControls();
    void bindEvents();
};

// The one main window, while it exists.
extern MainWindow *Form1;
