// SPDX-License-Identifier: MIT
// The start-up benchmark's launches on Linux: an Xvfb of its own, watched
// with Xlib for the moment the main window is mapped (MapNotify on the root
// window, matched by the window's title); processor time from the
// scheduler, peak resident memory from the kernel (wait4's ru_maxrss, as
// /usr/bin/time reports it).
#include "startup_launch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct LaunchDisplay::State {
    pid_t xvfb = -1;
    std::string name;
    Display *display = nullptr;
};

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

} // namespace

Launch LaunchDisplay::launch(const std::string &programPath, const std::string &title)
{
    Display *dpy = m_state->display;
    const char *program = programPath.c_str();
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
    // As a user meets it: the window paints and settles, then it is closed.
    usleep(1000 * 1000);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.peakRssMb = double(usage.ru_maxrss) / 1024.0;
    return result;
}

LaunchDisplay::LaunchDisplay()
    : m_state(std::make_unique<State>())
{
}

LaunchDisplay::~LaunchDisplay()
{
    if (m_state->display)
        XCloseDisplay(m_state->display);
    if (m_state->xvfb > 0) {
        kill(m_state->xvfb, SIGTERM);
        waitpid(m_state->xvfb, nullptr, 0);
    }
}

bool LaunchDisplay::open(std::string *error)
{
    m_state->xvfb = startXvfb(&m_state->name);
    if (m_state->xvfb < 0) {
        *error = "Xvfb could not be started (install the xvfb package: scripts/deps.sh xvfb)";
        return false;
    }
    setenv("DISPLAY", m_state->name.c_str(), 1);
    // Every program meets the display the same way, on Qt's default platform.
    unsetenv("QT_QPA_PLATFORM");
    m_state->display = XOpenDisplay(m_state->name.c_str());
    if (!m_state->display) {
        *error = "the virtual display " + m_state->name + " does not open";
        return false;
    }
    XSetErrorHandler(ignoreXError);
    XSelectInput(m_state->display, DefaultRootWindow(m_state->display), SubstructureNotifyMask);
    XSync(m_state->display, False);
    return true;
}

std::string LaunchDisplay::description() const
{
    return "display " + m_state->name + " (Xvfb)";
}
