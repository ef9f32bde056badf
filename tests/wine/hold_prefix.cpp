// SPDX-License-Identifier: MIT
// Keeps the Wine prefix of the Windows build's tests in use for one run
// (tests/wine/wine_prefix.sh starts it and ends it with the run): while a
// program of the run's own is running, Wine's services and its desktop stay
// up, so they start once, before the tests, instead of again with each test,
// two at once. Its window (one for messages only, as Qt's event loop makes)
// brings the desktop up. It gives up after three hours whatever happens.
#include <windows.h>

int main()
{
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    Sleep(3 * 3600 * 1000);
    if (window)
        DestroyWindow(window);
    return 0;
}
