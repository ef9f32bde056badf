// SPDX-License-Identifier: MIT
#include "core/error_guard.h"

#include "core/errors.h"

#include <cstdio>

namespace {
ErrorSink &sink()
{
    static ErrorSink s;
    return s;
}

void deliver(const QString &message)
{
    if (sink())
        sink()(message);
    else
        std::fprintf(stderr, "mbwire: %s\n", qUtf8Printable(message));
}
} // namespace

ErrorSink setErrorSink(ErrorSink newSink)
{
    return std::exchange(sink(), std::move(newSink));
}

void reportCurrentException() noexcept
{
    try {
        QString message;
        try {
            throw;
        } catch (const Error &e) {
            message = e.message();
        } catch (...) {
            // Anything that is not one of our errors has no text of its own.
        }
        deliver(message);
    } catch (...) {
        // The report itself failed (out of memory): nothing more can be done
        // without letting the exception into the event loop.
    }
}

void reportError(const Error &error) noexcept
{
    try {
        deliver(error.message());
    } catch (...) {
        // As above: the report itself failed.
    }
}
