/*
 * Runs a repeated pass in a detached pthread that can be paused, stopped and started again.
 * start() hands a heap-allocated Run to threadWrapperFunc(), which holds oneAtATime while
 * runPasses() loops. The shared state says whether the next pass may begin, but a run ends by its
 * own stop token, so an old run and its successor can exist together. Detached threads cannot be
 * joined, so their end is seen by liveThreads reaching zero.
 */
#include "base/Thread.h"

#include <memory>

#include <libQOZ/Log.h>
#include <platform/os/Cancellation.h>
#include <platform/os/Clock.h>

using namespace std::chrono_literals;

struct Thread::Run {
    Thread& owner;
    std::stop_token cancellation;

    static thread_local const Run* ofThisThread;
};

thread_local const Thread::Run* Thread::Run::ofThisThread = nullptr;

Thread::Thread(int priority) {
    const sched_param scheduling{.sched_priority = priority};
    pthread_attr_init(&attributes);
    pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setschedparam(&attributes, &scheduling);
}

Thread::~Thread() {
    terminateAndWait();
    pthread_attr_destroy(&attributes);
}

void Thread::start() {
    const std::scoped_lock lock(mutex);
    if (state != STOPPED) return;

    // A requested stop cannot be withdrawn, so the new run gets a fresh source, while a
    // predecessor keeps the token of the old one.
    cancellation = std::stop_source();
    auto run = std::make_unique<Run>(Run{*this, cancellation.get_token()});
    pthread_t id{};
    if (const int error = pthread_create(&id, &attributes, threadWrapperFunc, run.get())) {
        QEL_LOG(Severity::Err, PTHREAD_CREATE_FAILED, error);
        return;
    }
    std::ignore = run.release();
    threadId = static_cast<unsigned>(id);
    // Counted with the mutex still held, so the new thread cannot subtract itself first.
    ++liveThreads;
    state = RUNNING;
}

void Thread::terminate() {
    const std::scoped_lock lock(mutex);
    if (calledByTerminatedRun()) return;
    cancellation.request_stop();
    state = STOPPED;
}

void Thread::terminateAndWait() {
    terminate();
    std::unique_lock lock(mutex);
    // After start, terminate, start, terminate in quick succession the count may be 2, and both
    // threads must end.
    changed.wait(lock, [this] { return liveThreads == 0; });
}

void Thread::suspend() {
    const std::scoped_lock lock(mutex);
    if (state != STOPPED && !calledByTerminatedRun()) state = SUSPENDED;
}

void Thread::resume() {
    const std::scoped_lock lock(mutex);
    if (state != SUSPENDED) return;
    state = RUNNING;
    changed.notify_all();
}

unsigned Thread::getThreadSelfId() { return static_cast<unsigned>(pthread_self()); }

void Thread::threadTestCancel() { qel::testCancel(); }

bool Thread::isCallingThread() const {
    const Run* run = Run::ofThisThread;
    return run != nullptr && &run->owner == this;
}

// A terminated thread that is still finishing its pass must not suspend or end its successor.
bool Thread::calledByTerminatedRun() const {
    return isCallingThread() && Run::ofThisThread->cancellation.stop_requested();
}

void* Thread::threadWrapperFunc(void* run) {
    const std::unique_ptr<const Run> owned(static_cast<Run*>(run));
    Thread& self = owned->owner;
    Run::ofThisThread = owned.get();
    try {
        const qel::CancellationScope cancellable(owned->cancellation);
        const std::scoped_lock predecessorHasEnded(self.oneAtATime);
        self.runPasses();
    } catch (const qel::Cancelled&) {
        // The Run is freed on return, so the pointer must not outlive it.
        Run::ofThisThread = nullptr;
    }

    const std::scoped_lock lock(self.mutex);
    --self.liveThreads;
    // Notified under the mutex: a waiting destructor cannot destroy the condition variable during
    // the call.
    self.changed.notify_all();
    return nullptr;
}

void Thread::runPasses() {
    while (true) {
        {
            std::unique_lock lock(mutex);
            // RUNNING may already describe a successor, so a terminated run has to leave by its
            // token.
            qel::waitCancellably(changed, lock, [this] { return state == RUNNING; });
        }
        try {
            threadFunction();
        } catch (const int thrown) {
            // A proxy may throw when its daemon restarts. That costs a pass, not the failover daemon.
            QEL_LOG(Severity::Err, CAUGHT_EXCEPTION, thrown);
            qel::sleepFor(1s);
        }
    }
}
