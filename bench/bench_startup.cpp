// SPDX-License-Identifier: MIT
// Benchmark 6: start-up, measured from outside as a user meets it.
//
// On a virtual X display of its own (Xvfb), this program starts mbwire as is
// (no option, no variable of its own) and a minimal Qt Widgets window, one
// after the other in rounds, and watches the display for the moment each main
// window is mapped (MapNotify on the root window, matched by the window's
// title). Each program then runs for a second more, is ended, and its peak
// resident memory comes from the kernel (wait4's ru_maxrss, as /usr/bin/time
// reports it). Ratios are taken round by round.
//
// A third program, the minimal window with one line of text, shows how much
// of the difference any window that shows text pays (fonts).
//
// Usage: bench_startup <mbwire> <minimal window> <minimal window with text> [--short]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int g_failures = 0;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void check(bool condition, const std::string &what)
{
    if (!condition) {
        ++g_failures;
        std::printf("CHECK FAILED: %s\n", what.c_str());
        std::fflush(stdout);
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void row(const char *figure, double value, int decimals, const char *goal = "-",
         const char *verdict = "-")
{
    std::printf("ROW|6 start-up|%s|%.*f|%s|%s\n", figure, decimals, value, goal, verdict);
    std::fflush(stdout);
}

// Starts Xvfb on a free display; returns its pid and sets *display (":N").
pid_t startXvfb(std::string *display)
{
    int fds[2];
    if (pipe(fds) < 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-dpi",
               "96", "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    std::size_t got = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (got < sizeof buffer - 1 && poll(&p, 1, 10000) > 0) {
        const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
        if (std::memchr(buffer, '\n', got))
            break;
    }
    close(fds[0]);
    if (got == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    *display = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
    return pid;
}

std::string windowTitle(Display *dpy, Window w)
{
    // _NET_WM_NAME (UTF-8) first, as Qt sets both.
    const Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char *>(data), items);
        XFree(data);
    }
    if (title.empty()) {
        char *name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

struct Launch {
    double mapMs = NAN;
    double peakRssMb = NAN;
};

int g_xError = 0;
int ignoreXError(Display *, XErrorEvent *)
{
    ++g_xError;
    return 0;
}

// Starts the program and waits until a window titled `title` is mapped.
Launch launch(Display *dpy, const char *program, const std::string &title)
{
    Launch result;
    // Leftovers of the previous launch.
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
    }
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    const int xfd = ConnectionNumber(dpy);
    while (nowMs() - start < 20000 && std::isnan(result.mapMs)) {
        if (!XPending(dpy)) {
            pollfd p{xfd, POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MapNotify && windowTitle(dpy, e.xmap.window) == title)
            result.mapMs = nowMs() - start;
    }
    check(!std::isnan(result.mapMs),
          std::string(program) + ": the window \"" + title + "\" was mapped within 20 s");
    // As a user meets it: the window paints and settles, then it is closed.
    usleep(1000 * 1000);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.peakRssMb = double(usage.ru_maxrss) / 1024.0;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <mbwire> <minimal window> <minimal window with text> "
                     "[--short]\n",
                     argv[0]);
        return 2;
    }
    const bool brief =
        (argc > 4 && std::strcmp(argv[4], "--short") == 0) ||
        (getenv("MBWIRE_BENCH_SHORT") && std::strcmp(getenv("MBWIRE_BENCH_SHORT"), "1") == 0);
    const int pairs = brief ? 1 : 10;
    const char *mbwire = argv[1];
    const char *minimal = argv[2];
    const char *withText = argv[3];
    const std::string mbwireTitle = "mbwire - Modbus/TCP test tool";
    const std::string minimalTitle = "mbwire bench minimal window";
    const std::string textTitle = "mbwire bench minimal window with text";

    std::string display;
    const pid_t xvfb = startXvfb(&display);
    if (xvfb < 0) {
        std::printf("SKIP: Xvfb could not be started (install the xvfb package)\n");
        return 77;
    }
    setenv("DISPLAY", display.c_str(), 1);
    // Both programs meet the display the same way, on Qt's default platform.
    unsetenv("QT_QPA_PLATFORM");
    Display *dpy = XOpenDisplay(display.c_str());
    check(dpy != nullptr, "the virtual display opens");
    if (!dpy) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    std::printf("display %s (Xvfb), %d rounds after one warm-up each%s\n", display.c_str(), pairs,
                brief ? " (short mode)" : "");

    launch(dpy, mbwire, mbwireTitle);
    launch(dpy, minimal, minimalTitle);
    launch(dpy, withText, textTitle);
    std::vector<double> mapA, mapB, mapC, rssA, rssB, rssC, mapRatio, rssRatio, mapRatioC,
        rssRatioC;
    for (int i = 0; i < pairs; ++i) {
        // Each round in another order, so that none always follows the same one.
        Launch a, b, c;
        switch (i % 3) {
        case 0:
            a = launch(dpy, mbwire, mbwireTitle);
            b = launch(dpy, minimal, minimalTitle);
            c = launch(dpy, withText, textTitle);
            break;
        case 1:
            b = launch(dpy, minimal, minimalTitle);
            c = launch(dpy, withText, textTitle);
            a = launch(dpy, mbwire, mbwireTitle);
            break;
        default:
            c = launch(dpy, withText, textTitle);
            a = launch(dpy, mbwire, mbwireTitle);
            b = launch(dpy, minimal, minimalTitle);
            break;
        }
        mapA.push_back(a.mapMs);
        mapB.push_back(b.mapMs);
        mapC.push_back(c.mapMs);
        rssA.push_back(a.peakRssMb);
        rssB.push_back(b.peakRssMb);
        rssC.push_back(c.peakRssMb);
        mapRatio.push_back(a.mapMs / b.mapMs);
        rssRatio.push_back(a.peakRssMb / b.peakRssMb);
        mapRatioC.push_back(a.mapMs / c.mapMs);
        rssRatioC.push_back(a.peakRssMb / c.peakRssMb);
        std::printf(
            "  round %d: mbwire mapped after %.1f ms, peak %.1f MB; minimal window %.1f ms, "
            "%.1f MB; with text %.1f ms, %.1f MB\n",
            i + 1, a.mapMs, a.peakRssMb, b.mapMs, b.peakRssMb, c.mapMs, c.peakRssMb);
        std::fflush(stdout);
    }
    XCloseDisplay(dpy);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    row("exec to main window mapped: mbwire, ms", median(mapA), 1);
    row("exec to main window mapped: minimal Qt window, ms", median(mapB), 1);
    row("exec to main window mapped: minimal window with one label, ms", median(mapC), 1);
    row("exec to mapped: mbwire / minimal", median(mapRatio), 3, "<= 1.2",
        median(mapRatio) <= 1.2 ? "met" : "MISSED");
    row("exec to mapped: mbwire / minimal with one label", median(mapRatioC), 3);
    row("peak resident memory: mbwire, MB", median(rssA), 1);
    row("peak resident memory: minimal Qt window, MB", median(rssB), 1);
    row("peak resident memory: minimal window with one label, MB", median(rssC), 1);
    row("peak resident memory: mbwire / minimal", median(rssRatio), 3, "<= 1.2",
        median(rssRatio) <= 1.2 ? "met" : "MISSED");
    row("peak resident memory: mbwire / minimal with one label", median(rssRatioC), 3);
    return g_failures == 0 ? 0 : 1;
}
