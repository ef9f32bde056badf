// SPDX-License-Identifier: MIT
// Peers as the test's own child processes.
#include "peer_runner.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace interop {

struct PeerRunner::Private {
    QProcess process;
};

PeerRunner::PeerRunner()
    : d(new Private)
{
}

PeerRunner::~PeerRunner() = default;

bool PeerRunner::start(const QString &program, const QStringList &arguments,
                       const QStringList &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    d->process.setProcessEnvironment(env);
    d->process.setProcessChannelMode(QProcess::MergedChannels);
    d->process.start(program, arguments);
    return d->process.waitForStarted(10000);
}

QByteArray PeerRunner::readOutput(int timeoutMs)
{
    if (timeoutMs > 0 && d->process.bytesAvailable() == 0 && running())
        d->process.waitForReadyRead(timeoutMs);
    return d->process.readAll();
}

bool PeerRunner::running() const
{
    return d->process.state() != QProcess::NotRunning;
}

bool PeerRunner::waitForEnd(int timeoutMs)
{
    return d->process.waitForFinished(timeoutMs) || !running();
}

int PeerRunner::exitCode() const
{
    return d->process.exitCode();
}

void PeerRunner::closeInput()
{
    d->process.closeWriteChannel();
}

void PeerRunner::kill()
{
    d->process.kill();
}

QString findPeerProgram(const QString &program)
{
    if (QFileInfo(program).isAbsolute())
        return QFileInfo(program).isExecutable() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

QString peersUnavailable()
{
    return QString();
}

} // namespace interop
