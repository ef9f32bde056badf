// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <chrono>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class ClientSocket;
class CycleTimer;
class LabeledEdit;
class LogAnnouncer;
class LogView;
class ServerConnection;
class ServerSocket;

// The main window. The program keeps no state of its own beyond its controls,
// the two sockets, the cycle timer and the pace of the client's reads: the
// mode is which mode button is checked. Every handler runs on the UI thread, one at a time;
// bindEvents() is the one place that says which event reaches which handler, and the one place
// where an error a handler raises is sent to the error report.
//
// Each control's objectName() is its member's name.
class MainWindow : public QWidget {
public:
    static constexpr int kReceiveBufferSize = 1000;
    static constexpr int kServerReplyDelayMs = 500;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QLineEdit *ipEdit = nullptr;
    QLineEdit *portEdit = nullptr;
    QLabel *ipLabel = nullptr;
    QLabel *portLabel = nullptr;
    QPushButton *connectButton = nullptr;
    QLineEdit *frameEdit = nullptr;
    QLabel *frameLabel = nullptr;
    QPushButton *sendButton = nullptr;
    LogView *trafficLog = nullptr;
    LogAnnouncer *logAnnouncer = nullptr;
    ClientSocket *clientSocket = nullptr;
    QPushButton *disconnectButton = nullptr;
    QGroupBox *modeFrame = nullptr;
    QRadioButton *clientModeButton = nullptr;
    QRadioButton *serverModeButton = nullptr;
    ServerSocket *serverSocket = nullptr;
    QLineEdit *statusEdit = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *clearButton = nullptr;
    QGroupBox *sendModeBox = nullptr;
    LabeledEdit *cycleEdit = nullptr;
    QRadioButton *manualButton = nullptr;
    QRadioButton *autoButton = nullptr;
    CycleTimer *cycleTimer = nullptr;

    // The window and its log (main_window.cpp).
    void onCreated();
    void onClearClicked();

    // The client connection (client_connection.cpp).
    void onConnectClicked();
    void onDisconnectClicked();
    void onClientConnecting();
    void onClientConnected();
    void onClientDisconnected();
    void onClientReadyRead();
    void onClientReadyWrite();

    // Sending once and cyclically (frame_sending.cpp).
    void onSendClicked();
    void onManualChosen();
    void onAutoChosen();
    void onCycleTick();
    // Parse the frame text, send it, log it; shared by Send and the cycle.
    void sendEditedFrame();

    // Client or server mode (mode_switch.cpp).
    void onClientModeChosen();
    void onServerModeChosen();

    // The server responder (server_responder.cpp).
    void onServerListening();
    void onPeerSocketAccepted(qintptr socket);
    void onPeerConnected(ServerConnection &connection);
    void onPeerAccepted(ServerConnection &connection);
    void onPeerReadyWrite(ServerConnection &connection);
    void onPeerReadyRead(ServerConnection &connection);
    void onPeerDisconnected(ServerConnection &connection);

    // Window pixels per pixel of the design layout (window_layout.cpp).
    double layoutScale() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void createControls();
    void placeControls();
    void bindEvents();

    bool m_controlsPlaced = false;
    // When the client's last read notification ended with bytes still
    // waiting; unset when it took them all.
    std::chrono::steady_clock::time_point m_clientReadsLeftAt{};
};
