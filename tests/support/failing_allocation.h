// SPDX-License-Identifier: MIT
#pragma once

// Allocations that fail on purpose, for tests of what a unit does when memory
// runs out. A test program that links this (mbwire_failingallocation)
// replaces the global operator new with one that asks here first. While a
// FailingAllocation is alive, the allocations its thread makes through
// operator new, and those the log store makes otherwise (AllocationGate), are
// counted, and the n-th throws std::bad_alloc (a nothrow new returns null),
// or the n-th and every one after it.
//
// Only allocations of at least `minBytes` are counted, when that is set: a
// large one fails (the first, with failAt 1), and the many small ones around
// it (Qt's events, say) go through. The store's own allocations, whose size
// is not known here, are then not counted.

#include <cstddef>
#include <cstdint>

class FailingAllocation {
public:
    enum class Mode {
        Once,       // only the n-th fails
        FromThenOn, // the n-th and every later one fail
    };

    FailingAllocation(std::int64_t failAt, Mode mode, std::size_t minBytes = 0);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;

    // Allocations counted so far, and whether one of them was made to fail.
    std::int64_t count() const;
    bool failed() const;
};
