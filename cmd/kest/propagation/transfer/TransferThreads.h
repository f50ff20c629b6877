#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <platform/os/Clock.h>

#include "propagation/transfer/Turns.h"

namespace propagation {

inline constexpr int MAX_RCP_THRS = 10;

// Runs transfers in detached threads, at most MAX_RCP_THRS at once. Any thread may call.
class TransferThreads {
public:
    explicit TransferThreads(Turns& lines) : turns(lines) {}
    TransferThreads(const TransferThreads&) = delete;
    TransferThreads& operator=(const TransferThreads&) = delete;

    // Waits for the threads that still run.
    ~TransferThreads();

    // Waits for a free slot, and has a new thread run `work` in its turn for the destination. 0,
    // PTHREAD_CREATE_FAILED after some patience, or ETIMEDOUT when no slot is free by the deadline.
    int start(const std::string& destination, const std::function<void()>& work, unsigned& threadId,
              qel::Deadline deadline = qel::Deadline::max());

private:
    struct Job;

    static void rcpWorker(std::unique_ptr<Job> job);
    bool takeSlot(qel::Deadline deadline);
    void returnSlot();
    static int spawn(std::unique_ptr<Job> job, unsigned& threadId);

    Turns& turns;
    std::mutex mutex;
    std::condition_variable slotReturned;
    int freeSlots = MAX_RCP_THRS;
};

}  // namespace propagation
