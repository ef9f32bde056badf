// SPDX-License-Identifier: MIT
#include "bench_support.h"

#include "log/view/log_view.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <time.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#endif

namespace bench {

namespace {
int g_failures = 0;

#ifndef _WIN32
long statusField(const char *name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t len = std::strlen(name);
    while (std::getline(status, line)) {
        if (line.compare(0, len, name) == 0)
            return std::stol(line.substr(len + 1));
    }
    return -1;
}
#endif

class StampEvent : public QEvent {
public:
    static QEvent::Type kind()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    explicit StampEvent(std::int64_t stamp)
        : QEvent(kind())
        , stamp(stamp)
    {
    }
    std::int64_t stamp;
};
} // namespace

bool hasArg(int argc, char **argv, const char *arg)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], arg) == 0)
            return true;
    }
    return false;
}

bool selected(const QString &name)
{
    const QString only = qEnvironmentVariable("MBWIRE_BENCH_ONLY");
    return only.isEmpty() || name.contains(only);
}

bool shortMode(int argc, char **argv)
{
    return hasArg(argc, argv, "--short") || qEnvironmentVariableIntValue("MBWIRE_BENCH_SHORT") == 1;
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
    , brief(shortMode(argc, argv))
    , repeats(brief ? 1
              : qEnvironmentVariableIntValue("MBWIRE_BENCH_REPEATS") > 0
                  ? qEnvironmentVariableIntValue("MBWIRE_BENCH_REPEATS")
                  : 3)
{
}

void Application::printSetup(const QString &details) const
{
    std::printf("platform %s%s%s%s\n", qPrintable(platformName()), details.isEmpty() ? "" : ", ",
                qPrintable(details), brief ? " (short mode)" : "");
    std::fflush(stdout);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return NAN;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = qsizetype(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<qsizetype>(rank - 1, 0, values.size() - 1)];
}

double mean(const QList<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.isEmpty() ? NAN : sum / double(values.size());
}

double maxOf(const QList<double> &values)
{
    return values.isEmpty() ? NAN : *std::max_element(values.begin(), values.end());
}

double minOf(const QList<double> &values)
{
    return values.isEmpty() ? NAN : *std::min_element(values.begin(), values.end());
}

QString num(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

void medianRow(const QString &bench, const QString &figure, const QList<double> &runs, int decimals)
{
    row(bench, figure, num(median(runs), decimals));
}

void row(const QString &bench, const QString &figure, const QString &value, const QString &goal,
         const QString &verdict)
{
    std::printf("ROW|%s|%s|%s|%s|%s\n", qPrintable(bench), qPrintable(figure), qPrintable(value),
                qPrintable(goal), qPrintable(verdict));
    std::fflush(stdout);
}

bool check(bool condition, const QString &what)
{
    if (!condition) {
        ++g_failures;
        std::printf("CHECK FAILED: %s\n", qPrintable(what));
        std::fflush(stdout);
    }
    return condition;
}

int exitCode()
{
    return g_failures == 0 ? 0 : 1;
}

#ifdef _WIN32
// The working set is what Windows keeps resident of the process.
long rssKb()
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return long(counters.WorkingSetSize / 1024);
}

long peakRssKb()
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return long(counters.PeakWorkingSetSize / 1024);
}
#else
long rssKb()
{
    return statusField("VmRSS:");
}

long peakRssKb()
{
    return statusField("VmHWM:");
}
#endif

void showAndWait(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000))
        check(false, QStringLiteral("the window was not exposed"));
    QCoreApplication::processEvents();
}

void showOneAboveTheOther(QWidget &top, QWidget &below)
{
    top.move(0, 0);
    below.move(0, top.height() + 40);
    showAndWait(top);
    showAndWait(below);
}

std::int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

LoopGapMeter::LoopGapMeter()
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const std::int64_t now = nowNs();
        const std::int64_t cpu = threadCpuNs();
        if (now - m_last > m_longestNs) {
            m_longestNs = now - m_last;
            m_longestCpuNs = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
    });
}

void LoopGapMeter::start()
{
    m_longestNs = 0;
    m_longestCpuNs = 0;
    m_last = nowNs();
    m_lastCpu = threadCpuNs();
    m_timer.start();
}

void LoopGapMeter::stop()
{
    m_timer.stop();
}

InputLatencyMeter::InputLatencyMeter(int periodMs)
    : m_periodMs(periodMs)
{
}

InputLatencyMeter::~InputLatencyMeter()
{
    stop();
}

void InputLatencyMeter::start()
{
    stop();
    m_longestNs = 0;
    m_handled = 0;
    m_running = true;
    m_thread = std::thread([this] {
        while (m_running) {
            QCoreApplication::postEvent(this, new StampEvent(nowNs()));
            std::this_thread::sleep_for(std::chrono::milliseconds(m_periodMs));
        }
    });
}

void InputLatencyMeter::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    QCoreApplication::removePostedEvents(this, StampEvent::kind());
}

bool InputLatencyMeter::event(QEvent *event)
{
    if (event->type() == StampEvent::kind()) {
        m_longestNs = std::max(m_longestNs, nowNs() - static_cast<StampEvent *>(event)->stamp);
        ++m_handled;
        return true;
    }
    return QObject::event(event);
}

bool screenMatchesRendering(QWidget *widget)
{
    letEventsRun(40);
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    const QImage onScreen = QGuiApplication::primaryScreen()
                                ->grabWindow(widget->window()->winId(), origin.x(), origin.y(),
                                             widget->width(), widget->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage rendered = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const bool same = !onScreen.isNull() && onScreen == rendered;
    if (!same && qEnvironmentVariableIsSet("MBWIRE_BENCH_DUMP")) {
        onScreen.save(QStringLiteral("/tmp/onscreen-%1.png").arg(quintptr(widget)));
        rendered.save(QStringLiteral("/tmp/rendered-%1.png").arg(quintptr(widget)));
    }
    return same;
}

void checkLogEnd(LogView &log, const QString &lastText, std::int64_t lines, const QString &what)
{
    // The text ends with a line break: an empty line follows the last one.
    check(log.lineCount() == lines + 1 && log.lineText(LineIndex(lines)).isEmpty(),
          what +
              QStringLiteral(": %1 lines held, %2 expected").arg(log.lineCount() - 1).arg(lines));
    check(log.lineText(log.lastLine() - 1) == lastText,
          what + QStringLiteral(": the last line is the last text appended"));
    check(!log.hasSelection() && log.caret() == log.endPosition(),
          what + QStringLiteral(": caret at the end, no selection"));
    // What is on screen: the view settles the appends of the last frame
    // with the next one.
    auto caretInView = [&log] {
        const QRect caret = log.caretRect();
        return !caret.isEmpty() && log.viewport()->rect().contains(caret);
    };
    check(waitUntil(caretInView, 1000),
          what + QStringLiteral(": the caret, behind the newest line, is in view"));
}

Stall measureStall(const std::function<void()> &operation, int settleMs)
{
    LoopGapMeter gaps;
    gaps.start();
    const std::int64_t start = nowNs();
    operation();
    const std::int64_t end = nowNs();
    letEventsRun(settleMs);
    gaps.stop();
    return Stall{double(end - start) / 1e6, gaps.longestGapMs(), gaps.longestGapCpuMs()};
}

bool closeCopyRefusal(LogView &log)
{
    bool shown = false;
    for (QMessageBox *box : log.findChildren<QMessageBox *>()) {
        if (box->isVisible() && box->text().startsWith(QLatin1String("Nothing was copied"))) {
            shown = true;
            box->close();
        }
    }
    return shown;
}

bool readFully(RawSocket socket, void *buffer, std::size_t size)
{
    auto *p = static_cast<char *>(buffer);
    while (size > 0) {
        const qint64 n = receiveRaw(socket, p, qint64(size));
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeFully(RawSocket socket, const void *data, std::size_t size)
{
    auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const qint64 n = sendRaw(socket, p, qint64(size));
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

ThreadPeer::ThreadPeer(std::function<void(RawSocket socket)> serve)
{
    m_listener = listenOnLoopback(4, &m_port);
    if (m_listener == kNoRawSocket)
        return;
    m_thread = std::thread([this, serve = std::move(serve)] {
        const RawSocket socket = acceptConnection(m_listener);
        if (socket == kNoRawSocket)
            return;
        serve(socket);
        closeRawSocket(socket);
    });
}

ThreadPeer::~ThreadPeer()
{
    if (m_listener == kNoRawSocket)
        return;
    // Wakes an accept() that nobody answered: the benchmark failed before.
    shutdownRaw(m_listener);
    wait();
    closeRawSocket(m_listener);
}

void ThreadPeer::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace bench
