// SPDX-License-Identifier: MIT
// What a process needs of Winsock 2 beyond the calls it shares with POSIX
// sockets: its start, and the system's message table for error texts.
#include "net/socket_system.h"

#include <winsock2.h>

#include <windows.h>

void prepareProcessForSockets()
{
    // Sockets are handles, with no per-process limit like Linux's descriptors,
    // and a send to a vanished peer fails without a signal.
    startSockets();
}

void startSockets()
{
    // Started once, before the first socket, and left to the end of the
    // process. Should it fail, the first socket() says so with its error.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
}

bool roomForPeer()
{
    // Sockets are handles, with no per-process limit that peers could use up
    // before the rest of the process; an accept that fails for lack of them
    // pauses accepting all the same (isOutOfResources()).
    return true;
}

QString systemErrorDescription(int code)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString result = length > 0 ? QString::fromWCharArray(text, int(length)) : QString();
    ::LocalFree(text);
    return result;
}
