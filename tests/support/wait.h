// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` have passed, and
// returns `done`. It sleeps in the event dispatcher while nothing happens,
// with no fixed naps, and looks at `done` at least every 5 ms (for things the
// event loop does not see, such as a peer's raw descriptors). Objects
// released with deleteLater() meanwhile are deleted, so that descriptors and
// memory can be counted right after.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

// Lets the event loop run for `ms`, to show that whatever was still queued
// adds nothing.
void letEventsRun(int ms);
