/*
 * Drives threads through start, suspend, resume and terminate, and checks how many passes ran and
 * in which state the thread ended. Worker takes its pass as a lambda and counts the passes, while
 * HealthyTest records its runs and the results it posts. Much of this changes on the other thread,
 * so the tests poll for it with eventually(). Whatever a lambda borrows is declared before its
 * Worker, whose destructor waits for the thread before those objects go.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <latch>

#include <platform/os/Cancellation.h>
#include <platform/os/Clock.h>

#include "base/FMTestThread.h"
#include "base/Mutex.h"
#include "base/Semaphore.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;
using test::eventually;

namespace {

class Worker : public Thread {
public:
    explicit Worker(std::function<void(Worker&)> body) : Thread(0), pass(std::move(body)) {}
    // Must happen here: `pass` is destroyed right after this body, and a running thread would
    // still call it.
    ~Worker() override { terminateAndWait(); }

    void threadFunction() override {
        // Counted before the body runs, so that a body sees its own number: 1 in the first pass.
        ++passes;
        pass(*this);
    }

    std::atomic<int> passes = 0;

private:
    std::function<void(Worker&)> pass;
};

bool threadExists(pid_t id) { return std::filesystem::exists("/proc/self/task/" + std::to_string(id)); }

TEST(Thread, RunsExactlyOnePassForEachResumeWhenItSuspendsItself) {
    Worker worker([](Worker& self) { self.suspend(); });
    worker.suspend();
    worker.resume();
    EXPECT_EQ(worker.getState(), Thread::STOPPED);

    worker.start();
    for (int pass = 1; pass <= 200; ++pass) {
        ASSERT_TRUE(eventually([&] { return worker.getState() == Thread::SUSPENDED; }));
        // On a suspended thread start() adds no pass: the count is still `pass`, and only the
        // resume() below lets the next one run.
        worker.start();
        ASSERT_EQ(worker.passes, pass);
        worker.resume();
    }
}

TEST(Thread, EndsWhenItTerminatesItselfAndCanBeStartedAgain) {
    std::atomic<pid_t> id = 0;
    Worker worker([&](Worker& self) {
        // terminate() returns to the pass that calls it, so the id is still stored afterwards.
        self.terminate();
        id = gettid();
    });
    for (int run = 1; run <= 2; ++run) {
        id = 0;
        worker.start();
        // The id is checked first, because no task 0 exists and the wait would end before the
        // thread had run.
        ASSERT_TRUE(eventually([&] { return id != 0 && !threadExists(id); }));
        EXPECT_EQ(worker.passes, run);
        EXPECT_EQ(worker.getState(), Thread::STOPPED);
    }
}

TEST(Thread, LeavesNoLockHeldWhenCancelledInAWait) {
    Semaphore never;
    for (const auto& wait :
         std::vector<std::function<void()>>{[] { qel::sleepFor(24h); }, [&] { never.wait(); }}) {
        Mutex mutex;
        std::latch locked(1);
        Worker worker([&](Worker&) {
            const std::scoped_lock lock(mutex);
            locked.count_down();
            wait();
        });
        worker.start();
        // From here on the worker surely holds the mutex, so only unwinding its scoped_lock can
        // free it again.
        locked.wait();
        EXPECT_EQ(mutex.trylock(), EBUSY);
        worker.terminate();
        // Success takes the lock, hence the unlock() that follows.
        ASSERT_TRUE(eventually([&] { return mutex.try_lock(); }));
        mutex.unlock();
    }
}

TEST(Thread, ATerminatedPassNeitherOverlapsNorSuspendsItsSuccessor) {
    std::latch restarted(1);
    std::atomic<int> inPass = 0;
    Worker worker([&](Worker& self) {
        const qel::CancellationDeferred finishFirst;
        EXPECT_EQ(++inPass, 1);
        if (self.passes == 1) {
            restarted.wait();
            qel::sleepFor(50ms);  // Room for a successor that does not wait.
            self.suspend();
        }
        --inPass;
    });
    worker.start();
    ASSERT_TRUE(eventually([&] { return inPass == 1; }));
    worker.terminate();
    // Has to return while the first pass still waits on the latch, which is opened only
    // afterwards.
    worker.start();
    restarted.count_down();
    // A successor suspended by the first pass would stop at 2.
    EXPECT_TRUE(eventually([&] { return worker.passes > 2; }));
}

TEST(Thread, SurvivesAProxyThatThrows) {
    const test::LogCapture log;
    qel::setClockSpeed(1000);
    Worker worker([](Worker&) { throw 82; });
    worker.start();
    ASSERT_TRUE(eventually([&] { return worker.passes > 1; }));
    EXPECT_TRUE(log.hasText("Exception Caught 82"));
}

class HealthyTest : public FMTestThread {
public:
    HealthyTest() : FMTestThread(nullptr, nullptr) {}

    bool doTheTest() override { return ++runs > 0; }
    void postTheTestResult(bool passed) override { posted.push_back(passed); }
    unsigned getInterval() const override { return interval; }
    using Thread::terminateAndWait;

    unsigned interval = 1;
    int runs = 0;
    std::vector<bool> posted;
};

TEST(FMTestThread, AnInjectedFaultReplacesTheResultButNotTheTest) {
    qel::setClockSpeed(1000);
    HealthyTest health;
    for (const bool inject : {false, true, false}) {
        health.injectFault(inject);
        // Called directly, without a thread, so each call posts one result before the next fault
        // is set.
        health.threadFunction();
    }
    EXPECT_EQ(health.runs, 3);
    EXPECT_THAT(health.posted, testing::ElementsAre(true, false, true));
}

TEST(FMTestThread, ATestThatIsSwitchedOffPassesOnceWithoutRunning) {
    HealthyTest health;
    health.interval = 0;
    health.injectFault(true);
    health.start();
    EXPECT_TRUE(eventually([&] { return health.getState() == Thread::SUSPENDED; }));
    // The plain counter and vector may be read only once the thread has ended.
    health.terminateAndWait();
    EXPECT_EQ(health.runs, 0);
    EXPECT_THAT(health.posted, testing::ElementsAre(true));
}

}  // namespace
