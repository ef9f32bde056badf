// SPDX-License-Identifier: MIT
// Start-up, measured from outside as a user meets it ("start-up" in the
// table).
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
// of the difference any window that shows text pays (fonts). Further
// programs, given with --baseline, are earlier builds of mbwire from the
// repository's history: mbwire is measured against each, in the same rounds.
//
// Usage: bench_startup <mbwire> <minimal window> <minimal window with text>
//                      [--baseline <label>=<program>]... [--short]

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
#include <utility>
#include <vector>

#include <csignal>
#include <dirent.h>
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
    std::printf("ROW|start-up|%s|%.*f|%s|%s\n", figure, decimals, value, goal, verdict);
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
    double cpuMs = NAN;
    double peakRssMb = NAN;
};

// The processor time all threads of a process have had so far, in ms (the
// scheduler's own count, in ns): unlike the time to the window, it hardly
// depends on what else the machine runs.
double cpuTimeMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return NAN;
    double ns = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        FILE *f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        if (!f)
            continue;
        unsigned long long run = 0;
        if (std::fscanf(f, "%llu", &run) == 1)
            ns += double(run);
        std::fclose(f);
    }
    closedir(dir);
    return ns / 1e6;
}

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
        if (e.type == MapNotify && windowTitle(dpy, e.xmap.window) == title) {
            result.mapMs = nowMs() - start;
            result.cpuMs = cpuTimeMs(pid);
        }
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

struct Program {
    std::string label;
    std::string path;
    std::string title;
    std::vector<double> map, cpu, rss;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <mbwire> <minimal window> <minimal window with text> "
                     "[--baseline <label>=<program>]... [--short]\n",
                     argv[0]);
        return 2;
    }
    bool brief =
        getenv("MBWIRE_BENCH_SHORT") && std::strcmp(getenv("MBWIRE_BENCH_SHORT"), "1") == 0;
    const std::string mbwireTitle = "mbwire - Modbus/TCP test tool";
    std::vector<Program> programs = {
        {"mbwire", argv[1], mbwireTitle, {}, {}, {}},
        {"minimal Qt window", argv[2], "mbwire bench minimal window", {}, {}, {}},
        {"minimal window with one label",
         argv[3],
         "mbwire bench minimal window with text",
         {},
         {},
         {}},
    };
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            brief = true;
        } else if (std::strcmp(argv[i], "--baseline") == 0 && i + 1 < argc) {
            const std::string spec = argv[++i];
            const std::size_t eq = spec.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "--baseline wants <label>=<program>\n");
                return 2;
            }
            programs.push_back({spec.substr(0, eq), spec.substr(eq + 1), mbwireTitle, {}, {}, {}});
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const int rounds = brief ? 1 : 30;

    std::string display;
    const pid_t xvfb = startXvfb(&display);
    if (xvfb < 0) {
        // Not a skip: the start-up cannot be measured, so the benchmark fails.
        std::printf("CHECK FAILED: Xvfb could not be started (install the xvfb package: "
                    "scripts/deps.sh xvfb)\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    // Every program meets the display the same way, on Qt's default platform.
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
    std::printf("display %s (Xvfb), %d rounds after one warm-up each%s\n", display.c_str(), rounds,
                brief ? " (short mode)" : "");
    for (const Program &p : programs)
        std::printf("  %s: %s\n", p.label.c_str(), p.path.c_str());

    for (const Program &p : programs)
        launch(dpy, p.path.c_str(), p.title);
    const std::size_t n = programs.size();
    for (int i = 0; i < rounds; ++i) {
        // Each round starts with another program, so that none always
        // follows the same one.
        std::printf("  round %d:", i + 1);
        for (std::size_t k = 0; k < n; ++k) {
            Program &p = programs[(std::size_t(i) + k) % n];
            const Launch l = launch(dpy, p.path.c_str(), p.title);
            p.map.push_back(l.mapMs);
            p.cpu.push_back(l.cpuMs);
            p.rss.push_back(l.peakRssMb);
        }
        for (const Program &p : programs)
            std::printf(" %s %.1f ms (CPU %.1f ms) %.1f MB;", p.label.c_str(), p.map.back(),
                        p.cpu.back(), p.rss.back());
        std::printf("\n");
        std::fflush(stdout);
    }
    XCloseDisplay(dpy);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    // Ratios of mbwire to another program, round by round.
    auto ratios = [](const std::vector<double> &a, const std::vector<double> &b) {
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size(); ++i)
            r.push_back(a[i] / b[i]);
        return r;
    };
    auto ratio = [&](const std::vector<double> &a, const std::vector<double> &b) {
        return median(ratios(a, b));
    };
    auto quartile = [](std::vector<double> v, int q) {
        std::sort(v.begin(), v.end());
        return v.empty() ? NAN : v[std::min(v.size() - 1, v.size() * std::size_t(q) / 4)];
    };
    const Program &mbwire = programs[0];
    for (const Program &p : programs) {
        const std::string map = "exec to main window mapped: " + p.label + ", ms";
        row(map.c_str(), median(p.map), 1);
    }
    for (const Program &p : programs) {
        const std::string map = "exec to main window mapped: " + p.label + ", fastest, ms";
        row(map.c_str(), *std::min_element(p.map.begin(), p.map.end()), 1);
    }
    for (const Program &p : programs) {
        const std::string cpu = "processor time until mapped: " + p.label + ", ms";
        row(cpu.c_str(), median(p.cpu), 1);
    }
    for (const Program &p : programs) {
        const std::string rss = "peak resident memory: " + p.label + ", MB";
        row(rss.c_str(), median(p.rss), 1);
    }
    const double mapMinimal = ratio(mbwire.map, programs[1].map);
    const double rssMinimal = ratio(mbwire.rss, programs[1].rss);
    row("exec to mapped: mbwire / minimal", mapMinimal, 3, "<= 1.2",
        mapMinimal <= 1.2 ? "met" : "MISSED");
    row("exec to mapped: mbwire / minimal with one label", ratio(mbwire.map, programs[2].map), 3);
    row("peak resident memory: mbwire / minimal", rssMinimal, 3, "<= 1.2",
        rssMinimal <= 1.2 ? "met" : "MISSED");
    row("peak resident memory: mbwire / minimal with one label", ratio(mbwire.rss, programs[2].rss),
        3);
    // No slower and no more memory than the earlier build, within the
    // spread of repeated launches (see docs/performance.md).
    for (std::size_t k = 3; k < n; ++k) {
        const std::string map = "exec to mapped: mbwire / " + programs[k].label;
        const std::string cpu = "processor time until mapped: mbwire / " + programs[k].label;
        const std::string rss = "peak resident memory: mbwire / " + programs[k].label;
        const double m = ratio(mbwire.map, programs[k].map);
        const double c = ratio(mbwire.cpu, programs[k].cpu);
        const double r = ratio(mbwire.rss, programs[k].rss);
        row(map.c_str(), m, 3, "<= 1.00", m <= 1.0 ? "met" : "MISSED");
        row(cpu.c_str(), c, 3, "<= 1.00", c <= 1.0 ? "met" : "MISSED");
        row(rss.c_str(), r, 3, "<= 1.00", r <= 1.0 ? "met" : "MISSED");
        // How far single rounds spread: the middle half of the ratios.
        std::printf("ROW|start-up|%s, middle half of the rounds|%.3f to %.3f|-|-\n", map.c_str(),
                    quartile(ratios(mbwire.map, programs[k].map), 1),
                    quartile(ratios(mbwire.map, programs[k].map), 3));
        std::printf("ROW|start-up|%s, middle half of the rounds|%.3f to %.3f|-|-\n", cpu.c_str(),
                    quartile(ratios(mbwire.cpu, programs[k].cpu), 1),
                    quartile(ratios(mbwire.cpu, programs[k].cpu), 3));
    }
    return g_failures == 0 ? 0 : 1;
}
