// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <utility>

// Every entry from the event loop into the program's handlers (a click, a
// timer tick, a socket notification) runs through guarded(): an escaping error
// ends that handler and goes to the installed sink, never into Qt's event loop.
using ErrorSink = std::function<void(const QString &message)>;

// Installs the sink that receives escaped errors; returns the previous one.
ErrorSink setErrorSink(ErrorSink sink);

// Hands one escaped error to the sink (a failure without a message gives an
// empty text). Never throws.
void reportCurrentException() noexcept;

template<class F> void guarded(F &&handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        reportCurrentException();
    }
}
