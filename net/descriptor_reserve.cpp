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

int descriptorReserve()
{
    // Measured with strace on the xcb platform under Xvfb, with the default
    // and the GTK platform theme, with and without a session bus and the
    // accessibility bus, through peers coming and going, an error box shown
    // twice, a resized window and a repaint after half a minute of quiet:
    // beyond the descriptors open when the server started, the rest of the
    // process held at most 3 more at once (the icon themes' cache files, kept
    // open from the first box on, and one theme file being read or one
    // shared-memory image that the X server hands over for a new or resized
    // window), plus one eventfd for each thread of Qt's global pool, which
    // ends its threads after 30 s idle and starts them again on the next
    // large fill. The reserve is that fixed part with room for a richer
    // desktop (16), and two for each thread the pool may start (a pipe where
    // no eventfd can be had).
    static const int reserve = 16 + 2 * std::max(1, QThread::idealThreadCount());
    return reserve;
}

namespace {

// Open descriptors below `limit`, counted from /proc/self/fd; -1 when the
// listing cannot be opened (then no descriptor is free).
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

} // namespace

int freeDescriptors(int enough)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    const int top = int(std::min<rlim_t>(limit.rlim_cur, INT_MAX));

    // Since Linux 6.2 the size of /proc/self/fd is the number of open
    // descriptors, at the cost of one stat(). It counts those above a limit
    // lowered under them as well, which errs on the safe side.
    struct stat fds {};
    if (::stat("/proc/self/fd", &fds) == 0 && fds.st_size > 0)
        return int(std::clamp<qint64>(top - qint64(fds.st_size), 0, enough));

    // Before that, only a listing counts them, at a cost in proportion to
    // their number. The kernel hands out the lowest free number, so the
    // numbers just below the limit are the last to be taken: while those are
    // free, look no further.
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
