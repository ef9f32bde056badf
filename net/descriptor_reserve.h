// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// The descriptors that the server's peers must leave to the rest of the
// process. Qt, GLib and the connection to the display cannot go on without a
// descriptor when they need one: a thread that Qt's pool starts again after
// its idle time ends the program by SIGTRAP ("Creating pipes for GWakeup: Too
// many open files") or SIGABRT ("QThreadPipe: Unable to create pipe"), and a
// Wayland connection that cannot take a descriptor the compositor sends is
// broken. So the server stops accepting while no more than
// descriptorReserve() are free.

// Raises the soft limit on open descriptors to the hard limit and returns
// the soft limit now in force.
int raiseDescriptorLimit();

// What the rest of the process was seen to open at once, beyond what was
// open when the server started, apart from one descriptor for each thread of
// Qt's global pool (descriptor_reserve.cpp says how it was measured).
inline constexpr int kDescriptorsBesidesThreads = 6;

// The reserve of a process whose hard limit is `hardLimit`, with `cores`
// threads in Qt's pool (QThread::idealThreadCount()) and `openAtStart`
// descriptors open when the server started: room for a richer desktop than
// the one measured and two for each thread of the pool, but no more than half
// of what the limit left free at start, so that peers get the other half;
// and never less than was measured, one for each thread included.
int descriptorReserve(qint64 hardLimit, int cores, int openAtStart);

// The reserve of this process: its hard limit, Qt's ideal thread count and
// the descriptors open at the first call (the server's first look).
int descriptorReserve();

// The descriptors that can still be opened under the soft limit, counted up
// to `enough`: a result below `enough` is exact, or low where descriptors are
// open above a limit lowered under them. Cheap while the table is far from
// full. It takes the first of the two ways below that the kernel allows.
int freeDescriptors(int enough);

// The same by the size of /proc/self/fd, one stat() (Linux 6.2 and later);
// -1 where the kernel does not give that size. It counts descriptors open
// above a limit lowered under them too, which errs on the safe side.
int freeDescriptorsBySize(int enough);

// The same on any kernel: by probing the numbers just below the limit (the
// last that the kernel hands out), and, near the limit, by listing
// /proc/self/fd, at a cost in proportion to the open descriptors.
int freeDescriptorsByListing(int enough);
