// SPDX-License-Identifier: MIT
#pragma once

// The texts of the error box, as the operator reads them (with the point
// that the box adds to a text ending in a letter or digit).

#include <QString>

#ifdef _WIN32
#include <winerror.h>
#else
#include <cerrno>
#endif

// The codes of the socket layer the tests run on, for what they provoke:
// errno on Linux, Winsock's own on Windows.
#ifdef _WIN32
inline constexpr int kConnectionRefusedCode = WSAECONNREFUSED;
inline constexpr int kConnectionResetCode = WSAECONNRESET;
inline constexpr int kAddressInUseCode = WSAEADDRINUSE;
inline constexpr int kNetworkUnreachableCode = WSAENETUNREACH;
inline constexpr int kAddressNotAvailableCode = WSAEADDRNOTAVAIL;
#else
inline constexpr int kConnectionRefusedCode = ECONNREFUSED;
inline constexpr int kConnectionResetCode = ECONNRESET;
inline constexpr int kAddressInUseCode = EADDRINUSE;
inline constexpr int kNetworkUnreachableCode = ENETUNREACH;
inline constexpr int kAddressNotAvailableCode = EADDRNOTAVAIL;
#endif

// A socket call that failed at once: the system's description as the
// program takes it, the number and the call. It ends in a quote: no point.
QString socketCallErrorBox(int code, const char *api);

// A notification that carried an error.
QString asyncSocketErrorBox(int code);

// A send to a peer that has gone: on Linux EPIPE or ECONNRESET, whichever
// the kernel saw first; on Windows WSAECONNRESET or WSAECONNABORTED.
bool isFailedSendBox(const QString &box);

// A text that the integer syntax rejects, quoted exactly as given.
QString notAnIntegerBox(const QString &text);

// A test's only column, a QString, with a row for each of the texts the
// integer syntax rejects: empty, letters, and `number` with a trailing blank.
void addNotAnIntegerRows(const char *column, const QString &number);
