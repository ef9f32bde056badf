// SPDX-License-Identifier: MIT
#include "interop_support.h"

#include "peer_runner.h"

#include "log/view/log_view.h"
#include "support/wait.h"
#include "ui/log_prefixes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#ifdef _WIN32
#include <winsock2.h>

#include <windows.h>

#include <psapi.h>
#include <winternl.h>

#include <vector>
#endif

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

#ifdef _WIN32
namespace {

// The system's list of handles (SystemHandleInformation), in the layout of
// its entries.
struct SystemHandle {
    ULONG process;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};
struct SystemHandles {
    ULONG count;
    SystemHandle handles[1];
};

// The process's open sockets: those of its handles that answer as sockets.
// Its other handles come and go with the threads of the system's pool, and
// Wine gives no count of its own (GetProcessHandleCount() says 0), so the
// handles are taken from the system's list.
int openSocketCount()
{
    constexpr NTSTATUS kLengthMismatch = NTSTATUS(0xC0000004L);
    std::vector<char> buffer(1 << 20);
    NTSTATUS status = kLengthMismatch;
    for (int tries = 0; tries < 8 && status == kLengthMismatch; ++tries) {
        ULONG needed = 0;
        status = NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS(16), buffer.data(),
                                          ULONG(buffer.size()), &needed);
        if (status == kLengthMismatch)
            buffer.resize(buffer.size() * 2);
    }
    if (status != 0)
        return -1;
    const auto *list = reinterpret_cast<const SystemHandles *>(buffer.data());
    const DWORD self = GetCurrentProcessId();
    int sockets = 0;
    for (ULONG i = 0; i < list->count; ++i) {
        if (list->handles[i].process != self)
            continue;
        int type = 0;
        int length = sizeof type;
        const auto socket = static_cast<SOCKET>(list->handles[i].value);
        sockets +=
            getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &length) == 0
                ? 1
                : 0;
    }
    return sockets;
}

} // namespace
#endif

int openDescriptorCount()
{
    // Without the threads of Qt's global pool, each holding a descriptor while it
    // lives: they start on a large paint and end 30 s after it, so whether
    // they are counted depends on the window system's timing.
    QThreadPool::globalInstance()->waitForDone(5000);
#ifdef _WIN32
    return openSocketCount();
#else
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
#endif
}

qint64 residentKiB()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return qint64(counters.WorkingSetSize / 1024);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
#endif
}

LogTap::LogTap(LogView &log)
    : m_log(log)
{
    // appendLogLine reports each line as it writes it, inside the handler
    // that appends.
    connect(&log, &LogView::lineAppended, this, [this](qint64 line) {
        m_lines.append(m_log.lineText(LineIndex(line)));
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

PeerProcess::PeerProcess()
    : m_runner(std::make_unique<PeerRunner>())
{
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
    // A peer built with the sanitizers must not stop the test on a leak of its own.
    const bool started =
        m_runner->start(program, arguments,
                        QStringList{QStringLiteral("ASAN_OPTIONS=detect_leaks=0")} + environment);
    output();
    return started;
}

QByteArray PeerProcess::output()
{
    m_output += m_runner->readOutput(0);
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
        if (!m_runner->running())
            return 0;
        m_output += m_runner->readOutput(50);
    }
    return 0;
}

bool PeerProcess::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil(
        [this] {
            output();
            return !m_runner->running();
        },
        timeoutMs);
    output();
    return ended;
}

int PeerProcess::exitCode() const
{
    return m_runner->exitCode();
}

void PeerProcess::stop()
{
    if (!m_runner->running())
        return;
    m_runner->closeInput();
    if (!m_runner->waitForEnd(1000)) {
        m_runner->kill();
        m_runner->waitForEnd(5000);
    }
    output();
}

QString libmodbusServerPath()
{
    const QString path = QStringLiteral(MBWIRE_LIBMODBUS_SERVER);
    return path.isEmpty() ? QString() : findPeerProgram(path);
}

QString pythonPath()
{
    return findPeerProgram(QStringLiteral(MBWIRE_DEBIAN_PYTHON));
}

QString interopScript(const QString &name)
{
    return QStringLiteral(MBWIRE_INTEROP_DIR) + QLatin1Char('/') + name;
}

QString toolPath(const QString &name)
{
    return findPeerProgram(name);
}

QString missingPeerMessage(const QString &what)
{
    return what + QStringLiteral(" is not installed: run scripts/deps.sh "
                                 "python3-pymodbus libmodbus-dev packetsender socat, "
                                 "then configure again");
}

} // namespace interop
