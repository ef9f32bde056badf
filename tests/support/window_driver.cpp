// SPDX-License-Identifier: MIT
#include "support/window_driver.h"

#include "log/help_text.h"
#include "log/log_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

WindowDriver::WindowDriver()
    : m_window(std::make_unique<MainWindow>())
{
    m_window->show();
    m_mark = int(logHelpText().count(QLatin1Char('\n')));
}

WindowDriver::~WindowDriver()
{
    m_window.reset();
    dismissErrors();
}

void WindowDriver::click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void WindowDriver::setText(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
}

QStringList WindowDriver::logLines() const
{
    QStringList lines = m_window->trafficLog->toPlainText().split(QLatin1Char('\n'));
    // The text ends with a line break: the part after it is no line.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList WindowDriver::newLines() const
{
    return logLines().mid(m_mark);
}

void WindowDriver::markLog()
{
    m_mark = int(logLines().size());
}

void WindowDriver::clearLog()
{
    click(m_window->clearButton);
    m_mark = 0;
}

QString WindowDriver::status() const
{
    return m_window->statusEdit->text();
}

QList<QMessageBox *> WindowDriver::errorBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

QStringList WindowDriver::errorTexts()
{
    QStringList texts;
    for (QMessageBox *box : errorBoxes())
        texts.append(box->text());
    return texts;
}

void WindowDriver::dismissErrors()
{
    for (int round = 0; round < 50; ++round) {
        const QList<QMessageBox *> boxes = errorBoxes();
        if (boxes.isEmpty()) {
            // A queued report may open next time the loop runs.
            QCoreApplication::processEvents();
            if (errorBoxes().isEmpty())
                return;
            continue;
        }
        for (QMessageBox *box : boxes)
            box->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
    }
}

bool WindowDriver::connectTo(quint16 port)
{
    setText(m_window->ipEdit, QStringLiteral("127.0.0.1"));
    setText(m_window->portEdit, QString::number(port));
    click(m_window->connectButton);
    return QTest::qWaitFor(
        [this] {
            return status() == QLatin1String("Connected") &&
                   logLines().contains(QLatin1String("OnWrite"));
        },
        5000);
}
