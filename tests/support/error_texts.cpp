// SPDX-License-Identifier: MIT
#include "support/error_texts.h"

#include "net/socket_error.h"

#include <QTest>

QString socketCallErrorBox(int code, const char *api)
{
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
        .arg(systemErrorText(code))
        .arg(code)
        .arg(QLatin1String(api));
}

QString asyncSocketErrorBox(int code)
{
    return QStringLiteral("Asynchronous socket error %1.").arg(code);
}

bool isFailedSendBox(const QString &box)
{
#ifdef _WIN32
    const int gone = WSAECONNABORTED;
#else
    const int gone = EPIPE;
#endif
    return box == socketCallErrorBox(gone, "send") ||
           box == socketCallErrorBox(kConnectionResetCode, "send");
}

QString notAnIntegerBox(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1String("' is not a valid integer value.");
}

void addNotAnIntegerRows(const char *column, const QString &number)
{
    QTest::addColumn<QString>(column);
    QTest::newRow("empty") << QStringLiteral("");
    QTest::newRow("letters") << QStringLiteral("abc");
    QTest::newRow("trailing blank") << number + QLatin1Char(' ');
}
