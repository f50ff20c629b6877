#pragma once

#include <chrono>

#include "base/Thread.h"

class FailoverMgr;

// Runs on the spare from the moment that the main begins to fail over, and takes over by itself if the
// main's call to do so never comes and it has not become main anew. terminate() stops it, but never a
// takeover that has begun. Once it has fired it stays suspended until terminate(), so that start() does
// nothing until the next takeover call.
class FMTakeoverTimer : public Thread {
public:
    // From the main's request to start it.
    static constexpr std::chrono::seconds DEADLINE{300};

    explicit FMTakeoverTimer(FailoverMgr* manager) : Thread(0), owner(manager) {}
    ~FMTakeoverTimer() override { terminateAndWait(); }

    void threadFunction() override;

private:
    FailoverMgr* const owner;
};
