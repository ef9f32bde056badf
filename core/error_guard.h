// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <utility>

class Error;

// Where errors go that end a handler or that a component reports of itself:
// the window installs its error report here. The window's bindings run every
// entry from the event loop into its handlers (a click, a timer tick, a
// socket event) through guarded(), so an escaping error never reaches Qt's
// event loop.
using ErrorSink = std::function<void(const QString &message)>;

// Installs the sink that receives escaped errors; returns the previous one.
ErrorSink setErrorSink(ErrorSink sink);

// Hands one escaped error to the sink (a failure without a message gives an
// empty text). Never throws.
void reportCurrentException() noexcept;

// Hands an error that no handler raised to the sink. Never throws.
void reportError(const Error &error) noexcept;

template<class F> void guarded(F &&handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        reportCurrentException();
    }
}

// The same for a question asked from the event loop (an input method's, an
// assistive technology's): its answer, or `fallback` when it failed.
template<class T, class F> T guardedOr(T fallback, F &&query) noexcept
{
    try {
        return std::forward<F>(query)();
    } catch (...) {
        reportCurrentException();
        return fallback;
    }
}
