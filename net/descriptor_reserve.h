// SPDX-License-Identifier: MIT
#pragma once

// The descriptors that the server's peers must leave to the rest of the
// process. Qt, GLib and the X connection cannot go on without a descriptor
// when they need one: a thread that Qt's pool starts again after its idle
// time ends the program by SIGTRAP ("Creating pipes for GWakeup: Too many
// open files") or SIGABRT ("QThreadPipe: Unable to create pipe"). So the
// server stops accepting while no more than descriptorReserve() are free.

// Raises the soft limit on open descriptors to the hard limit and returns
// the soft limit now in force.
int raiseDescriptorLimit();

// How many descriptors stay free for the rest of the process.
int descriptorReserve();

// The descriptors that can still be opened under the soft limit, counted up
// to `enough`: a result below `enough` is exact, or low where descriptors are
// open above a limit lowered under them. Cheap while the table is far from
// full; near the limit, on kernels before 6.2, it lists /proc/self/fd.
int freeDescriptors(int enough);
