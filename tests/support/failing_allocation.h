// SPDX-License-Identifier: MIT
#pragma once

// Allocations that fail on purpose, for tests of what a unit does when memory
// runs out. While a FailingAllocation is alive, every allocation its thread
// makes through operator new (replaced for the whole test program that
// compiles failing_allocation.cpp) and every one the log store makes
// otherwise (AllocationGate) is counted, and the n-th, or the n-th and every
// one after it, throws std::bad_alloc (a nothrow new returns null).

#include <cstdint>

class FailingAllocation {
public:
    enum class Mode {
        Once,       // only the n-th fails
        FromThenOn, // the n-th and every later one fail
    };

    FailingAllocation(std::int64_t failAt, Mode mode);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;

    // Allocations counted so far, and whether one of them was made to fail.
    std::int64_t count() const;
    bool failed() const;
};
