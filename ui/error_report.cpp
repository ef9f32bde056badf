// SPDX-License-Identifier: MIT
#include "ui/error_report.h"

#include "core/error_guard.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

ErrorReport &ErrorReport::instance()
{
    static QPointer<ErrorReport> report;
    if (!report) {
        report = new ErrorReport(qApp);
        setErrorSink([](const QString &message) { ErrorReport::instance().report(message); });
    }
    return *report;
}

QString ErrorReport::withClosingPoint(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString ErrorReport::applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QMessageBox *ErrorReport::makeBox(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Critical,
                                applicationTitle(QCoreApplication::applicationFilePath()),
                                withClosingPoint(message), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText); // the text is data, never markup
    box->setObjectName(QStringLiteral("ErrorReportBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_QuitOnClose, false); // closing the main window still ends the program
    return box;
}

void ErrorReport::report(const QString &message)
{
    // A press or drag in progress must not outlive the box.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();

    const QString text = withClosingPoint(message);
    if ((m_box && m_box->text() == text) || m_waiting.contains(text))
        return;
    if (m_waiting.size() >= kMaxWaiting)
        return;
    m_waiting.append(text);
    if (!m_box)
        showNext();
}

void ErrorReport::showNext()
{
    if (m_box || m_waiting.isEmpty())
        return;
    QMessageBox *box = makeBox(QString());
    box->setText(m_waiting.takeFirst());
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QDialog::finished, this, [this] {
        m_box = nullptr;
        QMetaObject::invokeMethod(this, &ErrorReport::showNext, Qt::QueuedConnection);
    });
    m_box = box;
    // show(), not exec(): no nested event loop, so no handler is ever re-entered.
    box->show();
}
