// SPDX-License-Identifier: MIT
#include "interop_support.h"

#include "log/view/log_view.h"
#include "support/wait.h"
#include "ui/log_prefixes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

namespace interop {

QByteArray receivedBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        if (line.startsWith(kReceivePrefix))
            bytes += QByteArray::fromHex(QStringView(line).mid(kReceivePrefix.size()).toLatin1());
    }
    return bytes;
}

int openDescriptorCount()
{
    // Without the threads of Qt's pool, each holding a descriptor while it
    // lives: they start on a large paint and end 30 s after it, so whether
    // they are counted depends on the window system's timing.
    QThreadPool::globalInstance()->waitForDone(5000);
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

LogTap::LogTap(LogView &log)
    : m_log(log)
{
    // appendLogLine reports each line as it writes it, inside the handler
    // that appends.
    connect(&log, &LogView::lineAppended, this, [this](qint64 line) {
        m_lines.append(m_log.lineText(line));
        m_wall.append(QDateTime::currentMSecsSinceEpoch());
        if (onLine)
            onLine(m_lines.size() - 1, m_lines.back());
    });
}

ServerEvents::ServerEvents(LogView &view)
    : log(view)
{
    log.onLine = [this](qsizetype, const QString &line) {
        if (line == QLatin1String("OnGetThread"))
            ++accepted;
        else if (line == QLatin1String("OnClientConnect"))
            ++connected;
        else if (line == QLatin1String("OnClientRead"))
            ++reads;
        else if (line == QLatin1String("OnClientDisconnet"))
            ++disconnected;
    };
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &program, const QStringList &arguments,
                        const QStringList &environment)
{
    if (program.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A peer built with the sanitizers must not stop the test on a leak of its own.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const QString &entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    return m_process.waitForStarted(10000);
}

QByteArray PeerProcess::output()
{
    m_output += m_process.readAll();
    return m_output;
}

quint16 PeerProcess::waitForPort(const QRegularExpression &pattern, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(output()));
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
        if (m_process.state() == QProcess::NotRunning)
            return 0;
        m_process.waitForReadyRead(50);
    }
    return 0;
}

bool PeerProcess::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil(
        [this] {
            output();
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    output();
    return ended;
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(1000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    output();
}

QString libmodbusServerPath()
{
    const QString path = QStringLiteral(MBWIRE_LIBMODBUS_SERVER);
    return QFileInfo(path).isExecutable() ? path : QString();
}

QString pythonPath()
{
    const QString path = QStringLiteral(MBWIRE_DEBIAN_PYTHON);
    return QFileInfo(path).isExecutable() ? path : QString();
}

QString interopScript(const QString &name)
{
    return QStringLiteral(MBWIRE_INTEROP_DIR) + QLatin1Char('/') + name;
}

QString toolPath(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

QString missingPeerMessage(const QString &what)
{
    return what + QStringLiteral(" is not installed: run scripts/deps.sh "
                                 "python3-pymodbus libmodbus-dev packetsender socat, "
                                 "then configure again");
}

} // namespace interop
