// SPDX-License-Identifier: MIT
#pragma once

// Helpers of the interop, fault, load and hostile-input tests: a tap on the
// traffic log that sees every line the moment it is appended (even inside a
// handler that then blocks), independent peer programs run as processes of
// their own (peer_runner.h says how), and the process's own descriptors (or
// handles) and memory.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <memory>

class LogView;

namespace interop {

class PeerRunner;

// The bytes of every "-Receive-  " line among the lines, in order.
QByteArray receivedBytes(const QStringList &lines);

// Entries of /proc/self/fd once the threads of Qt's global pool have ended
// (on Windows, the process's open sockets), and the resident set size from
// /proc/self/status (on Windows, the working set).
int openDescriptorCount();
qint64 residentKiB();

// Every line appended to a traffic log from now on, seen the moment the
// appending handler writes it, with the time it was written. Lines seen stay
// recorded when the log is cleared.
class LogTap : public QObject {
public:
    explicit LogTap(LogView &log);

    const QStringList &lines() const { return m_lines; }
    qsizetype size() const { return m_lines.size(); }
    qsizetype count(const QString &line) const { return m_lines.count(line); }
    // Wall clock (ms since the epoch) at which line i was appended.
    qint64 wallTime(qsizetype i) const { return m_wall.at(i); }
    // Called after each new line with its index, inside the appending handler.
    std::function<void(qsizetype index, const QString &line)> onLine;

private:
    LogView &m_log;
    QStringList m_lines;
    QList<qint64> m_wall;
};

// Counts the server's event lines of a log as they are written.
struct ServerEvents {
    explicit ServerEvents(LogView &view);
    LogTap log;
    int accepted = 0;     // "OnGetThread"
    int connected = 0;    // "OnClientConnect"
    int reads = 0;        // "OnClientRead"
    int disconnected = 0; // "OnClientDisconnet"
};

// An independent peer program run for one test: started with its arguments,
// its standard output and error collected together, its listening port taken
// from the first match of a pattern in that output. It is ended (standard
// input closed, then killed) when the object goes, so no process outlives its
// test.
class PeerProcess {
public:
    PeerProcess();
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts the program; extra environment entries are added as NAME=value.
    bool start(const QString &program, const QStringList &arguments,
               const QStringList &environment = {});
    // Waits until the output matches the pattern's first capture group as a
    // port; 0 on timeout or when the program ends first.
    quint16 waitForPort(const QRegularExpression &pattern, int timeoutMs = 10000);
    // Waits for the program to end by itself, running the event loop meanwhile.
    bool waitForExit(int timeoutMs);

    QByteArray output();
    // The exit status, once the program has ended.
    int exitCode() const;
    void stop();

private:
    std::unique_ptr<PeerRunner> m_runner;
    QByteArray m_output;
};

// The peer programs and scripts the tests use. Each returns an empty string
// when it is not installed, and missingPeerMessage() says how to install it.
QString libmodbusServerPath();
QString pythonPath();
QString interopScript(const QString &name);
QString toolPath(const QString &name);
QString missingPeerMessage(const QString &what);

} // namespace interop
