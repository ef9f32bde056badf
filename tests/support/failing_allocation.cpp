// SPDX-License-Identifier: MIT
#include "support/failing_allocation.h"

#include "log/store/allocation_gate.h"

#include <cstdlib>
#include <new>

namespace {

struct Armed {
    bool on = false;
    std::int64_t failAt = 0;
    FailingAllocation::Mode mode = FailingAllocation::Mode::Once;
    std::size_t minBytes = 0;
    std::int64_t count = 0;
    bool failed = false;
};

thread_local Armed armed;

// Counts one allocation of `size` bytes (0: not known); true when it is to
// fail.
bool failsNow(std::size_t size)
{
    if (!armed.on || (armed.minBytes > 0 && size < armed.minBytes))
        return false;
    ++armed.count;
    const bool fails = armed.mode == FailingAllocation::Mode::Once ? armed.count == armed.failAt
                                                                   : armed.count >= armed.failAt;
    armed.failed = armed.failed || fails;
    return fails;
}

// The store's allocations that do not go through operator new.
bool storeAllocationFails()
{
    return failsNow(0);
}

void *allocate(std::size_t size)
{
    if (failsNow(size))
        throw std::bad_alloc();
    if (void *memory = std::malloc(size > 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void *allocateOrNull(std::size_t size) noexcept
{
    if (failsNow(size))
        return nullptr;
    return std::malloc(size > 0 ? size : 1);
}

} // namespace

FailingAllocation::FailingAllocation(std::int64_t failAt, Mode mode, std::size_t minBytes)
{
    armed = Armed{true, failAt, mode, minBytes, 0, false};
    AllocationGate::setHook(&storeAllocationFails);
}

FailingAllocation::~FailingAllocation()
{
    AllocationGate::setHook(nullptr);
    armed.on = false;
}

std::int64_t FailingAllocation::count() const
{
    return armed.count;
}

bool FailingAllocation::failed() const
{
    return armed.failed;
}

// The replaced allocation functions (the aligned ones stay the library's).
void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return allocateOrNull(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return allocateOrNull(size);
}
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
