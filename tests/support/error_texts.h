// SPDX-License-Identifier: MIT
#pragma once

// The texts of the error box, as the operator reads them (with the point
// that the box adds to a text ending in a letter or digit).

#include <QString>

// A socket call that failed at once: the system's description as the
// program takes it, the number and the call. It ends in a quote: no point.
QString socketCallErrorBox(int code, const char *api);

// A notification that carried an error.
QString asyncSocketErrorBox(int code);

// A send to a peer that has gone: EPIPE or ECONNRESET, whichever the kernel
// saw first.
bool isFailedSendBox(const QString &box);

// A text that the integer syntax rejects, quoted exactly as given.
QString notAnIntegerBox(const QString &text);

// A test's only column, a QString, with a row for each of the texts the
// integer syntax rejects: empty, letters, and `number` with a trailing blank.
void addNotAnIntegerRows(const char *column, const QString &number);
