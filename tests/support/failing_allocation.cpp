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
    std::int64_t count = 0;
    bool failed = false;
};

thread_local Armed armed;

// Counts one allocation; true when it is to fail.
bool failsNow()
{
    if (!armed.on)
        return false;
    ++armed.count;
    const bool fails = armed.mode == FailingAllocation::Mode::Once ? armed.count == armed.failAt
                                                                   : armed.count >= armed.failAt;
    armed.failed = armed.failed || fails;
    return fails;
}

void *allocate(std::size_t size)
{
    if (failsNow())
        throw std::bad_alloc();
    if (void *memory = std::malloc(size > 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void *allocateOrNull(std::size_t size) noexcept
{
    if (failsNow())
        return nullptr;
    return std::malloc(size > 0 ? size : 1);
}

} // namespace

FailingAllocation::FailingAllocation(std::int64_t failAt, Mode mode)
{
    armed = Armed{true, failAt, mode, 0, false};
    AllocationGate::setHook(&failsNow);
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
