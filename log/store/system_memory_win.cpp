// SPDX-License-Identifier: MIT
// Pages from VirtualAlloc(), sizes from GetSystemInfo() and
// GlobalMemoryStatusEx().
#include "log/store/system_memory.h"

#include <windows.h>

std::size_t systemPageSize()
{
    static const std::size_t page = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return std::size_t(info.dwPageSize);
    }();
    return page;
}

void *mapSystemPages(std::size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmapSystemPages(void *data, std::size_t)
{
    // A release gives back the whole allocation; it takes no size.
    VirtualFree(data, 0, MEM_RELEASE);
}

std::size_t physicalMemoryBytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return std::size_t(status.ullTotalPhys);
}
