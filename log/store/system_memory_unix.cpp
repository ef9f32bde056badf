// SPDX-License-Identifier: MIT
// Pages from mmap(), sizes from sysconf().
#include "log/store/system_memory.h"

#include <sys/mman.h>
#include <unistd.h>

std::size_t systemPageSize()
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return page;
}

void *mapSystemPages(std::size_t bytes)
{
    void *data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
}

void unmapSystemPages(void *data, std::size_t bytes)
{
    munmap(data, bytes);
}

std::size_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::size_t(pages) * std::size_t(pageSize);
}
