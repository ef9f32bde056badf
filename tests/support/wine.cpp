// SPDX-License-Identifier: MIT
#include "support/wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

bool runsUnderWine()
{
#ifdef _WIN32
    // Wine's ntdll says its version; Windows' has no such export.
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version");
    }();
    return wine;
#else
    return false;
#endif
}
