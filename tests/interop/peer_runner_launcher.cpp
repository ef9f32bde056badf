// SPDX-License-Identifier: MIT
// Peers as children of the launcher on the Linux side (peer_launcher.py),
// which ctest starts for the Windows build's tests: under Wine a test cannot
// start a Linux program and read its output. MBWIRE_PEER_LAUNCHER names the
// file where the launcher wrote its port and token.
#include "peer_runner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <utility>

namespace interop {

namespace {

constexpr int kConnectMs = 5000;
constexpr int kStartMs = 10000;

// Connects to the launcher and sends it one request with its token; false,
// with the reason, when there is no launcher to be had.
bool sendRequest(QTcpSocket &socket, QJsonObject request, QString *failure)
{
    const QString stateFile = qEnvironmentVariable("MBWIRE_PEER_LAUNCHER");
    QFile state(stateFile);
    const QList<QByteArray> fields = state.open(QIODevice::ReadOnly)
                                         ? state.readAll().trimmed().split(' ')
                                         : QList<QByteArray>();
    if (fields.size() != 2) {
        *failure = QStringLiteral("no peer launcher: MBWIRE_PEER_LAUNCHER is '%1'").arg(stateFile);
        return false;
    }
    request.insert(QStringLiteral("token"), QString::fromLatin1(fields[1]));
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(fields[0].toUInt()));
    if (!socket.waitForConnected(kConnectMs)) {
        *failure = QStringLiteral("no peer launcher at port %1: %2")
                       .arg(QString::fromLatin1(fields[0]), socket.errorString());
        return false;
    }
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    return true;
}

// One request's connection to the launcher, and the frames of its answer.
struct LauncherChannel {
    QTcpSocket socket;
    QByteArray frames; // received, not yet taken apart
    QByteArray output; // not yet read
    QByteArray found;
    bool answered = false; // started, or could not be
    bool started = false;
    bool ended = false;
    int exitCode = -1;

    // Takes in what has come, waiting up to `timeoutMs` when nothing has.
    void pump(int timeoutMs)
    {
        if (ended)
            return;
        if (socket.bytesAvailable() == 0 && timeoutMs > 0)
            socket.waitForReadyRead(timeoutMs);
        frames += socket.readAll();
        while (frames.size() >= 5) {
            const quint32 length = qFromBigEndian<quint32>(frames.constData() + 1);
            if (quint32(frames.size() - 5) < length)
                break;
            const char kind = frames.at(0);
            const QByteArray payload = frames.mid(5, length);
            frames.remove(0, 5 + length);
            if (kind == 'O') {
                output += payload;
            } else if (kind == 'S') {
                answered = started = true;
            } else if (kind == 'F') {
                answered = true;
                found = payload;
            } else if (kind == 'E') {
                answered = ended = true;
                output += "peer launcher: " + payload + '\n';
            } else if (kind == 'X') {
                ended = true;
                exitCode = payload.toInt();
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            answered = ended = true;
    }

    // Pumps until the launcher has answered the request.
    void waitForAnswer(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!answered && !deadline.hasExpired())
            pump(int(std::max<qint64>(1, deadline.remainingTime())));
    }
};

} // namespace

struct PeerRunner::Private : LauncherChannel {};

PeerRunner::PeerRunner()
    : d(new Private)
{
}

PeerRunner::~PeerRunner()
{
    // The launcher kills a peer whose client has gone.
    d->socket.abort();
}

bool PeerRunner::start(const QString &program, const QStringList &arguments,
                       const QStringList &environment)
{
    QJsonObject variables;
    for (const QString &entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        variables.insert(entry.left(eq), entry.mid(eq + 1));
    }
    QString failure;
    if (!sendRequest(d->socket,
                     {{QStringLiteral("program"), program},
                      {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                      {QStringLiteral("environment"), variables}},
                     &failure)) {
        d->output += failure.toLocal8Bit() + '\n';
        d->answered = d->ended = true;
        return false;
    }
    d->waitForAnswer(kStartMs);
    return d->started;
}

QByteArray PeerRunner::readOutput(int timeoutMs)
{
    d->pump(d->output.isEmpty() ? timeoutMs : 0);
    return std::exchange(d->output, {});
}

bool PeerRunner::running() const
{
    return d->started && !d->ended;
}

bool PeerRunner::waitForEnd(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!d->ended && !deadline.hasExpired())
        d->pump(int(std::max<qint64>(1, deadline.remainingTime())));
    return d->ended;
}

int PeerRunner::exitCode() const
{
    return d->exitCode;
}

void PeerRunner::closeInput()
{
    d->socket.write("C");
    d->socket.flush();
}

void PeerRunner::kill()
{
    d->socket.write("K");
    d->socket.flush();
}

QString findPeerProgram(const QString &program)
{
    LauncherChannel lookup;
    QString failure;
    if (!sendRequest(lookup.socket, {{QStringLiteral("find"), program}}, &failure)) {
        qWarning("%s", qPrintable(failure));
        return QString();
    }
    lookup.waitForAnswer(kConnectMs);
    return QString::fromLocal8Bit(lookup.found);
}

QString peersUnavailable()
{
    // ctest names the launcher's file for every test that needs a peer; a
    // test run without it (on Windows, where the peers' Linux programs
    // cannot run) has no peer to ask for. A named launcher that cannot be
    // reached is a failure, and is reported by the test that asks it.
    if (qEnvironmentVariableIsEmpty("MBWIRE_PEER_LAUNCHER"))
        return QStringLiteral("the peers (libmodbus, pymodbus, packetsender, socat) are Linux "
                              "programs, run by the launcher that ctest starts for the tests "
                              "under Wine; none is here (MBWIRE_PEER_LAUNCHER is not set)");
    return QString();
}

} // namespace interop
