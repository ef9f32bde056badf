// SPDX-License-Identifier: MIT
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

// Frees large amounts of memory on a thread of its own. Handing a week's log
// back to the system costs the kernel milliseconds of page work; the thread
// that clears the log should not wait for it. Nothing else is shared with the
// thread: it only destroys what it was given.
class Disposer {
public:
    Disposer() = default;
    Disposer(const Disposer &) = delete;
    Disposer &operator=(const Disposer &) = delete;
    ~Disposer() { wait(); }

    // Destroys `garbage` on the thread (after the previous batch, which is
    // long done by the time a log is big again), or here when no thread can
    // be had. Never fails.
    template<typename T> void dispose(T &&garbage) noexcept
    {
        wait();
        try {
            m_thread = std::thread([doomed = std::forward<T>(garbage)]() mutable {
                [[maybe_unused]] const auto gone = std::move(doomed);
            });
        } catch (const std::system_error &) {
            // The failed thread's state, and the garbage in it, are already
            // destroyed here.
        } catch (const std::bad_alloc &) {
            // The same when its state could not be allocated.
        }
    }

    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};
