// SPDX-License-Identifier: MIT
// Client or server: which of the two mode buttons is checked is the mode.
#include "ui/main_window.h"

#include "core/integer_syntax.h"
#include "net/client_socket.h"
#include "net/server_socket.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

void MainWindow::onServerModeChosen()
{
    clientSocket->setActive(false);
    serverSocket->setPort(parseInteger(portEdit->text()));
    serverSocket->open();
    for (QWidget *w : std::initializer_list<QWidget *>{ipEdit, connectButton, sendButton,
                                                       disconnectButton, frameEdit, sendModeBox})
        w->setEnabled(false);
    statusEdit->setText(QStringLiteral("Listening"));
}

void MainWindow::onClientModeChosen()
{
    serverSocket->close();
    for (QWidget *w :
         std::initializer_list<QWidget *>{ipEdit, connectButton, frameEdit, disconnectButton})
        w->setEnabled(true);
    if (!clientSocket->active())
        statusEdit->setText(QStringLiteral("Disconnected"));
}
