#include "propagation/transfer/TransferThreads.h"

#include <unistd.h>

#include <thread>

#include <libQOZ/Log.h>

#include "base/Thread.h"

namespace propagation {
namespace {

constexpr int CREATION_RETRIES = 5;
constexpr std::chrono::seconds RETRY_STEP(3);

}  // namespace

// The slot comes before the turn: whoever is first in a line must never be waiting for a slot that those
// behind it hold.
struct TransferThreads::Job {
    using Slot = std::unique_ptr<TransferThreads, void (*)(TransferThreads*)>;

    Job(Slot taken, const std::string& destination, std::function<void()> transfer)
        : slot(std::move(taken)), turn(slot->turns, destination), work(std::move(transfer)) {}

    Slot slot;
    Turns::Turn turn;
    std::function<void()> work;
};

TransferThreads::~TransferThreads() {
    std::unique_lock lock(mutex);
    slotReturned.wait(lock, [this] { return freeSlots == MAX_RCP_THRS; });
}

int TransferThreads::start(const std::string& destination, const std::function<void()>& work,
                           unsigned& threadId, qel::Deadline deadline) {
    for (int failures = 1;; ++failures) {
        if (!takeSlot(deadline)) return ETIMEDOUT;
        Job::Slot slot(this, [](TransferThreads* owner) { owner->returnSlot(); });
        const int error = spawn(std::make_unique<Job>(std::move(slot), destination, work), threadId);
        if (error == 0) return 0;
        if (failures > CREATION_RETRIES) {
            QEL_LOG(Severity::Err, PTHREAD_CREATE_FAILED, error);
            return PTHREAD_CREATE_FAILED;
        }
        qel::sleepFor(failures * RETRY_STEP);
    }
}

int TransferThreads::spawn(std::unique_ptr<Job> job, unsigned& threadId) try {
    std::thread thread(rcpWorker, std::move(job));
    threadId = static_cast<unsigned>(thread.native_handle());
    thread.detach();
    QEL_LOG(Severity::Debug, "@@@ [%d,%d] Spawning %d", ::getpid(), Thread::getThreadSelfId(), threadId);
    return 0;
} catch (const std::system_error& failure) {
    return failure.code().value();
}

void TransferThreads::rcpWorker(std::unique_ptr<Job> job) {
    QEL_LOG(Severity::Debug, "++ rcpWorker() ++");
    job->turn.await();
    job->work();
    QEL_LOG(Severity::Debug, "@@@ [%d,%d] Exiting", ::getpid(), Thread::getThreadSelfId());
}

bool TransferThreads::takeSlot(qel::Deadline deadline) {
    std::unique_lock lock(mutex);
    if (!slotReturned.wait_until(lock, deadline, [this] { return freeSlots > 0; })) return false;
    --freeSlots;
    return true;
}

void TransferThreads::returnSlot() {
    const std::scoped_lock lock(mutex);
    ++freeSlots;
    slotReturned.notify_all();
}

}  // namespace propagation
