/*
 * Counts posts under a mutex; a waiter blocks until the count is above zero, then takes one.
 */
#pragma once

#include <condition_variable>
#include <mutex>

#include <platform/os/Cancellation.h>

// A counting semaphore whose wait is a cancellation point.
class Semaphore {
public:
    explicit Semaphore(unsigned initial = 0) : count(initial) {}

    void post() {
        const std::scoped_lock lock(mutex);
        ++count;
        // Every waiter wakes but rechecks the count under the lock, so one post admits one.
        posted.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex);
        qel::waitCancellably(posted, lock, [this] { return count > 0; });
        --count;
    }

private:
    std::mutex mutex;
    std::condition_variable_any posted;
    unsigned count;
};
