#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

// A detached thread that calls threadFunction() again and again, one pass for each call. Any thread may
// call any operation, the object's own included, and none of them waits for a pass to end.
class Thread {
public:
    enum ThreadState : int { STOPPED = 0, RUNNING = 1, SUSPENDED = 2 };

    explicit Thread(int priority);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // Only when stopped. The first pass begins once a thread that was terminated before has ended.
    void start();

    // The thread unwinds from its next cancellation point (platform/os/Cancellation.h); there is one
    // before every pass.
    void terminate();

    // The pass that is running finishes; the next one waits for resume().
    void suspend();
    void resume();

    ThreadState getState() const { return state; }
    unsigned getThreadId() const { return threadId; }
    static unsigned getThreadSelfId();
    bool isCallingThread() const;  // Whether the caller is a pass of this object.
    static void threadTestCancel();

    virtual void threadFunction() = 0;

protected:
    // Terminates the thread and waits for its end: for the destructor of a class whose pass uses its
    // members, which are gone by the time ~Thread() does the same. Not from the thread itself.
    void terminateAndWait();

private:
    struct Run;

    static void* threadWrapperFunc(void* run);
    void runPasses();
    bool calledByTerminatedRun() const;

    pthread_attr_t attributes{};
    std::atomic<unsigned> threadId = 0;

    std::mutex mutex;  // Guards every change of the state, and the three members below it.
    std::atomic<ThreadState> state = STOPPED;
    std::condition_variable_any changed;
    std::stop_source cancellation;
    int liveThreads = 0;

    std::mutex oneAtATime;  // Held by a thread from before its first pass to its end.
};
