#pragma once

#include <atomic>

#include "base/Thread.h"

class FailoverMgr;
class KESTConfig;

// A periodic health test: each pass tests once, posts the result and waits for the test's interval.
class FMTestThread : public Thread {
public:
    FMTestThread(FailoverMgr* manager, KESTConfig* configuration)
        : Thread(0), failoverMgr(manager), config(configuration) {}

    // While set, the test still runs, but every pass posts a failure. For any thread.
    void injectFault(bool inject) { injectedFault = inject; }
    bool isThereAnInjectedFault() const { return injectedFault; }

    void threadFunction() override;

    // True when the test is passed.
    virtual bool doTheTest() = 0;
    virtual void postTheTestResult(bool passed) = 0;

    // In seconds; 0 switches the test off.
    virtual unsigned getInterval() const = 0;

protected:
    FailoverMgr* const failoverMgr;
    KESTConfig* const config;

private:
    std::atomic<bool> injectedFault = false;
};
