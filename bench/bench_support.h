// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the benchmark programs: the short mode, statistics over
// repeated runs, the result rows that scripts/bench.sh gathers into its table,
// correctness checks, resident memory, the meters of event-loop liveness and a
// peer on a thread of its own. The window driver, the wait loop, the raw
// sockets, the frames and the paint counter are those of the tests
// (tests/support).

#include "support/raw_sockets.h"
#include "support/wait.h"

#include <QApplication>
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
#include <utility>

class LogView;

namespace bench {

// True with the argument --short or MBWIRE_BENCH_SHORT=1: tiny counts, one
// run, only to show that the program works and its checks hold.
bool shortMode(int argc, char **argv);

// The application of a benchmark program, with what each of them takes from
// its command line and environment.
class Application : public QApplication {
public:
    Application(int &argc, char **argv);
    // The short mode (shortMode()).
    const bool brief;
    // How many times each figure is measured: once in the short mode, else
    // MBWIRE_BENCH_REPEATS or 3.
    const int repeats;
    // The first line of the output: the platform, then `details` if any, and
    // whether this is the short mode.
    void printSetup(const QString &details = {}) const;
};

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
// A row of the median of the runs' values, with no goal.
void medianRow(const QString &bench, const QString &figure, const QList<double> &runs,
               int decimals);

// Runs the two sides of a comparison, alternating which goes first from run
// to run, so that both meet the same load of the machine.
template<class Result, class First, class Second>
std::pair<Result, Result> inTurn(int run, First first, Second second)
{
    std::pair<Result, Result> results;
    if (run % 2 == 0) {
        results.first = first();
        results.second = second();
    } else {
        results.second = second();
        results.first = first();
    }
    return results;
}

// A correctness check: prints a failure and remembers it for exitCode().
bool check(bool condition, const QString &what);
int exitCode();

// Resident set size of this process now and at its peak, in KiB.
long rssKb();
long peakRssKb();
// KiB in MiB, as the memory rows give them.
inline double mb(long kb)
{
    return double(kb) / 1024.0;
}

// Shows the real main window and waits until it is on screen.
void showAndWait(QWidget &window);
// Shows `top` at the top left of the screen and `below` under it, and waits
// until both are on screen: a window and its twin with the old log.
void showOneAboveTheOther(QWidget &top, QWidget &below);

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

// Whether the message that refuses a Copy of too much text is on screen
// over the log; it is closed.
bool closeCopyRefusal(LogView &log);

// Reads exactly size bytes (blocking); false on end of stream or error.
bool readFully(RawSocket socket, void *buffer, std::size_t size);
bool writeFully(RawSocket socket, const void *data, std::size_t size);

// A peer on 127.0.0.1 in a thread of its own, with blocking calls, so that
// its timing does not depend on the window's event loop: it listens on a port
// the system chooses, accepts one connection, hands it to `serve` and closes
// it when `serve` returns. The destructor waits for that.
class ThreadPeer {
public:
    explicit ThreadPeer(std::function<void(RawSocket socket)> serve);
    ~ThreadPeer();
    ThreadPeer(const ThreadPeer &) = delete;
    ThreadPeer &operator=(const ThreadPeer &) = delete;
    quint16 port() const { return m_port; }
    bool listening() const { return m_listener != kNoRawSocket; }
    // Waits until `serve` has returned and the connection is closed.
    void wait();

private:
    quint16 m_port = 0;
    RawSocket m_listener = kNoRawSocket;
    std::thread m_thread;
};

} // namespace bench
