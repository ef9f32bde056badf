// SPDX-License-Identifier: MIT
// Runs one test of run-tests.cmd within the time ctest gives it:
//
//   timed_run SECONDS PROGRAM [ARGUMENT...]
//
// cmd.exe has no way to end a program that hangs, and the benchmarks have
// no watchdog of their own. The program, and whatever it starts, runs in a
// job object; when it has not ended within SECONDS the whole job is ended,
// a line on the standard error says so, and the exit status is 1.
// Otherwise the exit status is the program's. Its standard input, output
// and error are this program's own.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// One argument written so that the C runtime's parser (and
// CommandLineToArgvW) gives it back unchanged.
std::wstring quoted(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double before a quote, which is escaped itself.
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    result += L'"';
    return result;
}

int usage()
{
    std::fputs("usage: timed_run SECONDS PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return usage();
    wchar_t *end = nullptr;
    const unsigned long seconds = std::wcstoul(argv[1], &end, 10);
    if (*end != L'\0' || seconds == 0 || seconds > 24 * 3600)
        return usage();
    std::wstring commandLine;
    for (int i = 2; i < argc; ++i)
        commandLine += (i > 2 ? L" " : L"") + quoted(argv[i]);

    // Whatever is left in the job when this program ends, also when it is
    // interrupted, is ended with it.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so that nothing it starts escapes.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "timed_run: %ls could not be started (error %lu)\n", argv[2],
                     GetLastError());
        return 1;
    }
    const bool inJob = job && AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    if (WaitForSingleObject(process.hProcess, seconds * 1000) == WAIT_TIMEOUT) {
        std::fprintf(stderr, "timed_run: %ls did not end within %lu s, and was ended\n", argv[2],
                     seconds);
        std::fflush(stderr);
        if (inJob)
            TerminateJobObject(job, 1);
        else
            TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
        return 1;
    }
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    return int(status);
}
