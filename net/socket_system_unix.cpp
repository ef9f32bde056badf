// SPDX-License-Identifier: MIT
// What a process needs of POSIX sockets (Linux) beyond the calls they share
// with Winsock: no SIGPIPE, descriptors to spare, and strerror_r's texts.
#include "net/socket_system.h"

#include "net/descriptor_reserve.h"

#include <csignal>
#include <cstring>

void prepareProcessForSockets()
{
    // Every send already says MSG_NOSIGNAL; this keeps any other write to a
    // vanished peer from ending the program as well.
    std::signal(SIGPIPE, SIG_IGN);
    // Room for as many peers as the system allows the user. Nothing in the
    // process select()s on descriptors (Qt's event dispatchers and libxcb
    // poll), so numbers past 1024 are safe.
    raiseDescriptorLimit();
}

void startSockets()
{
    // POSIX sockets need no start.
}

bool roomForPeer()
{
    const int reserve = descriptorReserve();
    return freeDescriptors(reserve + 1) > reserve;
}

QString systemErrorDescription(int code)
{
    char buffer[256] = {};
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text ? text : "");
}
