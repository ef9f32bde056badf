// SPDX-License-Identifier: MIT
#include "core/error_guard.h"
#include "net/socket_system.h"
#include "ui/error_report.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char *argv[])
{
    // Vanished peers never end the program, and as many peers as the system
    // allows can come in.
    prepareProcessForSockets();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(MBWIRE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(MBWIRE_APP_ID));
    QIcon icon(QStringLiteral(":/icons/mbwire.svg"));
    icon.addFile(QStringLiteral(":/icons/mbwire-48.png"));
    QApplication::setWindowIcon(icon);
    ErrorReport::instance();

    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>();
    } catch (...) {
        // Nothing runs yet: report the failure in the usual box, then end.
        QString message;
        setErrorSink([&message](const QString &text) { message = text; });
        reportCurrentException();
        ErrorReport::makeBox(message)->exec();
        return 0;
    }
    window->show();
    QApplication::exec();
    window.reset(); // closes every socket without an event
    return 0;
}
