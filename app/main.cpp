// SPDX-License-Identifier: MIT
#include "core/error_guard.h"
#include "net/descriptor_reserve.h"
#include "ui/error_report.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <memory>

int main(int argc, char *argv[])
{
    // Every send already says MSG_NOSIGNAL; this keeps any other write to a
    // vanished peer from ending the program as well.
    std::signal(SIGPIPE, SIG_IGN);
    // Room for as many peers as the system allows the user. Nothing in the
    // process select()s on descriptors (Qt's event dispatchers and libxcb
    // poll), so numbers past 1024 are safe.
    raiseDescriptorLimit();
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
