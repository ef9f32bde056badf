// SPDX-License-Identifier: MIT
#pragma once

// What a fuzz target does when a property fails: say which, with the input,
// and abort, so that libFuzzer keeps the input as a crash.

#include <QString>

#include <cstdio>
#include <cstdlib>

inline void fuzzCheck(bool holds, const char *property, const QString &input,
                      const QString &detail = QString())
{
    if (holds)
        return;
    std::fprintf(stderr, "\nPROPERTY FAILED: %s\n  input (UTF-8): \"%s\"\n  %s\n", property,
                 input.toUtf8().constData(), detail.toUtf8().constData());
    std::abort();
}
