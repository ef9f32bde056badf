// SPDX-License-Identifier: MIT
#include "net/socket_error.h"

#include "net/socket_system.h"

QString systemErrorText(int code)
{
    QString result = systemErrorDescription(code);
    qsizetype end = result.size();
    while (end > 0) {
        const QChar c = result[end - 1];
        if (c == u' ' || c == u'.' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            --end;
        else
            break;
    }
    result.truncate(end);
    return result;
}

SocketError socketCallError(int code, const char *api)
{
    // "Windows" on every system, on purpose: operators and peers' scripts match on this text.
    return SocketError(QLatin1String("Windows socket error: ") + systemErrorText(code) +
                       QLatin1String(" (") + QString::number(code) + QLatin1String("), on API '") +
                       QLatin1String(api) + QLatin1Char('\''));
}

SocketError asyncSocketError(int code)
{
    return SocketError(QLatin1String("Asynchronous socket error ") + QString::number(code));
}
