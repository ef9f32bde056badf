// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The operating system's description of an error code, with trailing blanks,
// control characters and full stops removed.
QString systemErrorText(int code);

// "Windows socket error: <text> (<code>), on API '<api>'": a socket call failed at once.
[[noreturn]] void raiseSocketError(int code, const char *api);

// "Asynchronous socket error <code>": a notification carried an error.
[[noreturn]] void raiseAsyncSocketError(int code);
