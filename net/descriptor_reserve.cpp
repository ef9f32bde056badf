// SPDX-License-Identifier: MIT
#include "net/descriptor_reserve.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

int raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            limit.rlim_cur = before;
    }
    return int(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
}

namespace {

// Open descriptors below `limit`, counted from /proc/self/fd; -1 when the
// listing cannot be opened.
int openDescriptorsBelow(int limit)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    const int own = ::dirfd(dir);
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own && fd < limit)
            ++count;
    }
    ::closedir(dir);
    return count;
}

int softLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    return int(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
}

} // namespace

int descriptorReserve(qint64 hardLimit, int cores, int openAtStart)
{
    // Measured with strace: tests/desktop/measure_descriptors.sh around
    // tst_descriptors_held (peers coming and going, some with a request, an
    // error box in each round, the window resized with the box open, the
    // log copied and pasted, a repaint once the pool's threads had ended, as
    // after half a minute of quiet; also with a real 31 s of quiet), with the
    // default and the GTK platform theme, with and without the accessibility
    // bus, 3 runs of each and 8 more of the largest. Beyond the descriptors
    // open when the server started, the rest of the process held at most, at
    // once, one eventfd for each thread of Qt's pool that a large paint
    // starts, and besides those:
    //   xcb under Xvfb: 3 (the icon themes' cache files, kept open from the
    //     first box on, and one theme file being read);
    //   wayland under weston: 6 (the same cache files; the cursor theme's
    //     shared memory, kept from the pointer's first visit; a new window
    //     buffer's shared memory with two copies of its descriptor on their
    //     way to the compositor).
    // tst_descriptors_held_xcb and _wayland fail should either grow beyond 6.
    // The reserve never counts on less than the larger and one per thread;
    // where the limit leaves room, on 16 and two per thread (a pipe where no
    // eventfd can be had), for a richer desktop than the one measured.
    const int threads = std::max(1, cores);
    const qint64 least = kDescriptorsBesidesThreads + threads;
    const qint64 roomy = 16 + 2 * qint64(threads);
    const qint64 half = std::max<qint64>(0, hardLimit - openAtStart) / 2;
    return int(std::max(least, std::min(roomy, half)));
}

int descriptorReserve()
{
    static const int reserve = [] {
        rlimit limit{};
        const qint64 hard = ::getrlimit(RLIMIT_NOFILE, &limit) == 0
                                ? qint64(std::min<rlim_t>(limit.rlim_max, INT_MAX))
                                : qint64(INT_MAX);
        return descriptorReserve(hard, QThread::idealThreadCount(),
                                 std::max(0, openDescriptorsBelow(INT_MAX)));
    }();
    return reserve;
}

int freeDescriptorsBySize(int enough)
{
    const int top = softLimit();
    if (top < 0)
        return 0;
    // Since Linux 6.2 the size of /proc/self/fd is the number of open
    // descriptors; before, it is 0.
    struct stat fds {};
    if (::stat("/proc/self/fd", &fds) != 0 || fds.st_size <= 0)
        return -1;
    return int(std::clamp<qint64>(top - qint64(fds.st_size), 0, enough));
}

int freeDescriptorsByListing(int enough)
{
    const int top = softLimit();
    if (top < 0)
        return 0;
    // The kernel hands out the lowest free number, so the numbers just below
    // the limit are the last to be taken: while those are free, look no
    // further.
    int free = 0;
    for (int fd = top - 1; fd >= 0 && fd >= top - enough; --fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ++free;
    }
    if (free >= enough)
        return enough;
    const int open = openDescriptorsBelow(top);
    return open < 0 ? 0 : std::clamp(top - open, 0, enough);
}

int freeDescriptors(int enough)
{
    const int bySize = freeDescriptorsBySize(enough);
    return bySize >= 0 ? bySize : freeDescriptorsByListing(enough);
}
