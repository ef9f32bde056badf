// SPDX-License-Identifier: MIT
#pragma once

#include <new>

// The store's allocations that do not go through operator new (its text
// buffers' realloc, the arena's slabs, zstd's work) ask here first, so that a
// test can make any of them fail on purpose, as a replaced operator new makes
// the others fail. Without a hook it costs a load and a branch, and only
// where the store is about to allocate anyway.
class AllocationGate {
public:
    // Returns true when the allocation about to be made is to fail.
    using Hook = bool (*)();

    static void setHook(Hook hook) { s_hook = hook; }

    // Throws std::bad_alloc when the hook says so.
    static void check()
    {
        if (s_hook && s_hook())
            throw std::bad_alloc();
    }

private:
    static inline Hook s_hook = nullptr;
};
