// SPDX-License-Identifier: MIT
#pragma once

#include "core/errors.h"

#include <QString>

// The operating system's description of an error code, with trailing blanks,
// control characters and full stops removed.
QString systemErrorText(int code);

// A socket call failed at once:
// "Windows socket error: <text> (<code>), on API '<api>'".
SocketError socketCallError(int code, const char *api);

// A notification carried an error: "Asynchronous socket error <code>".
SocketError asyncSocketError(int code);
