#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "base/FMTestThread.h"

// Tests the clock inputs from this controller and from the other, and posts a result for each.
class FMClockTest : public FMTestThread {
public:
    using FMTestThread::FMTestThread;
    ~FMClockTest() override { terminateAndWait(); }

    enum Clock : int { LOCAL_CLOCK = 0, REMOTE_CLOCK = 1 };

    // For any thread.
    void injectFault(Clock clock, bool inject);

    bool doTheTest() override;
    void postTheTestResult(bool passed) override;
    unsigned getInterval() const override;

private:
    std::mutex injectionMutex;
    std::array<std::atomic<bool>, 2> injected{};  // By Clock.
    std::array<bool, 2> good{};
};
