// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Memory straight from the system, in whole pages, and how much the machine
// has: the store's one tie to the platform, with one source for each
// (system_memory_unix.cpp, system_memory_win.cpp), chosen by the build.

// The size of a page.
std::size_t systemPageSize();
// `bytes` (a multiple of the page size) of fresh zeroed memory that can be
// read and written; nullptr when the system gives none.
void *mapSystemPages(std::size_t bytes);
// Gives back what mapSystemPages() gave, whole.
void unmapSystemPages(void *data, std::size_t bytes);

// The machine's physical memory; 0 when the system does not say.
std::size_t physicalMemoryBytes();
