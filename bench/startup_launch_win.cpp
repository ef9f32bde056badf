// SPDX-License-Identifier: MIT
// The start-up benchmark's launches on Windows: the program is started with
// CreateProcess on the desktop the benchmark runs on, and its top-level
// windows are looked at every millisecond until one with the title is
// visible. Processor time and the peak working set come from the process
// (GetProcessTimes, GetProcessMemoryInfo).
#include "startup_launch.h"

#include <windows.h>
// After windows.h, which they need.
#include <mmsystem.h>
#include <psapi.h>

#include <chrono>
#include <vector>

struct LaunchDisplay::State {
    bool finerTimer = false;
};

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::wstring wide(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

struct WindowSearch {
    DWORD processId;
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<WindowSearch *>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (search->title != title)
        return TRUE;
    search->found = window;
    return FALSE;
}

double fileTimeMs(const FILETIME &time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return double(value.QuadPart) / 1e4; // 100 ns units
}

double cpuTimeMs(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return NAN;
    return fileTimeMs(kernel) + fileTimeMs(user);
}

} // namespace

LaunchDisplay::LaunchDisplay()
    : m_state(std::make_unique<State>())
{
}

LaunchDisplay::~LaunchDisplay()
{
    if (m_state->finerTimer)
        timeEndPeriod(1);
}

bool LaunchDisplay::open(std::string *)
{
    // Sleep(1) between two looks takes a whole system tick (15.6 ms)
    // unless the tick is made finer for as long as the benchmark runs.
    m_state->finerTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    return true;
}

std::string LaunchDisplay::description() const
{
    return "the Windows desktop";
}

Launch LaunchDisplay::launch(const std::string &program, const std::string &title)
{
    Launch result;
    std::wstring commandLine = L"\"" + wide(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = nowMs();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return result;
    WindowSearch search{process.dwProcessId, wide(title)};
    while (nowMs() - start < 20000) {
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            result.mapMs = nowMs() - start;
            result.cpuMs = cpuTimeMs(process.hProcess);
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0)
            break; // it ended without a window
    }
    // As a user meets it: the window paints and settles, then it is closed.
    WaitForSingleObject(process.hProcess, 1000);
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters))
        result.peakRssMb = double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
