// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the benchmark programs: the short mode, statistics over
// repeated runs, the result rows that scripts/bench.sh gathers into its table,
// correctness checks, resident memory, and the meters of event-loop liveness.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

class LogView;
class QPlainTextEdit;
class MainWindow;

namespace bench {

// True with the argument --short or MBWIRE_BENCH_SHORT=1: tiny counts, one
// run, only to show that the program works and its checks hold.
bool shortMode(int argc, char **argv);
// False when MBWIRE_BENCH_ONLY is set and `name` does not contain it: for
// running one part of a benchmark alone (profiling).
bool selected(const QString &name);
// True when the argument is on the command line.
bool hasArg(int argc, char **argv, const char *arg);

double median(QList<double> values);
// The p-th percentile (0..100), nearest rank.
double percentile(QList<double> values, double p);
double mean(const QList<double> &values);
double maxOf(const QList<double> &values);
double minOf(const QList<double> &values);

// Monotonic clock shared by every thread, in nanoseconds.
inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One line of the result table: "ROW|bench|figure|value|goal|verdict".
// The verdict is "met", "MISSED" or "-" (no goal).
void row(const QString &bench, const QString &figure, const QString &value,
         const QString &goal = QStringLiteral("-"), const QString &verdict = QStringLiteral("-"));
inline QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}
QString num(double value, int decimals = 2);

// A correctness check: prints a failure and remembers it for exitCode().
bool check(bool condition, const QString &what);
int exitCode();

// Resident set size of this process now and at its peak, in KiB.
long rssKb();
long peakRssKb();

// Shows the real main window and waits until it is on screen.
void showAndWait(QWidget &window);

// Connects the real window's client to 127.0.0.1:port with the real controls
// (ip, port, Connect click) and waits until it is established.
bool connectClient(MainWindow &form, quint16 port, int timeoutMs = 5000);

// Runs the event loop until the predicate holds or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

// Processor time of the calling thread, in nanoseconds.
std::int64_t threadCpuNs();

// The longest gap between two passes of the event loop, seen by a 0 ms timer,
// and the processor time the window's thread had in that gap: a long gap with
// little processor time is the machine running something else, not work of
// the window.
class LoopGapMeter : public QObject {
public:
    LoopGapMeter();
    void start();
    void stop();
    double longestGapMs() const { return m_longestNs / 1e6; }
    double longestGapCpuMs() const { return m_longestCpuNs / 1e6; }

private:
    QTimer m_timer;
    std::int64_t m_last = 0;
    std::int64_t m_lastCpu = 0;
    std::int64_t m_longestNs = 0;
    std::int64_t m_longestCpuNs = 0;
};

// How long input would wait: a second thread posts a stamped event every
// periodMs; the window's thread records how late each one is handled.
class InputLatencyMeter : public QObject {
public:
    explicit InputLatencyMeter(int periodMs = 2);
    ~InputLatencyMeter() override;
    void start();
    void stop();
    double longestMs() const { return m_longestNs / 1e6; }
    int handled() const { return m_handled; }

protected:
    bool event(QEvent *event) override;

private:
    int m_periodMs;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::int64_t m_longestNs = 0;
    int m_handled = 0;
};

// Counts the paints of a widget (a pane's viewport).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget);
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override;
};

// What the screen shows of a widget (after every incremental repaint and
// scroll) against a fresh rendering of it: any stale or shifted pixels differ.
bool screenMatchesRendering(QWidget *widget);

// What an append leaves in today's log: the last line is `lastText`, the log
// holds `lines` lines, the caret stands at the end with no selection and the
// newest line is in view. Each failure is a failed check named after `what`.
void checkLogEnd(LogView &log, const QString &lastText, std::int64_t lines, const QString &what);

// How long an operation held the event loop: the longest gap between passes
// of the loop from just before the operation until `settleMs` later (which
// takes in the paints it caused), and the operation's own time.
struct Stall {
    double operationMs = 0;
    double longestGapMs = 0;
    double longestGapCpuMs = 0; // the thread's processor time in that gap
};
Stall measureStall(const std::function<void()> &operation, int settleMs = 100);

// Runs the event loop for a while, so that the views settle and paint.
void runLoopFor(int ms);

// A listening TCP socket on 127.0.0.1 with a port chosen by the system; blocking.
int listenLoopback(quint16 *port);
// A blocking TCP connection to 127.0.0.1:port with TCP_NODELAY; -1 on failure.
int connectLoopback(quint16 port);
// Reads exactly size bytes (blocking); false on end of stream or error.
bool readFully(int fd, void *buffer, std::size_t size);
bool writeFully(int fd, const void *data, std::size_t size);
// A port that was free a moment ago (for the server role, which takes a number).
quint16 freePort();

} // namespace bench
