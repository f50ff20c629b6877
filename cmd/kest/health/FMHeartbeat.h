#pragma once

#include <atomic>

#include <platform/base/Types.h>

#include "base/Thread.h"

// The controllers' proof of life that needs no network. The thread raises the main's heartbeat interrupt;
// a spare raises its own only in answer. A main sees the peer's as a bit of a register, a spare as an event
// from tork.
//
// Any thread may call the static operations. They give 0 or the result of the call to tork that failed.
class FMHeartbeat : public Thread {
public:
    explicit FMHeartbeat(int priority) : Thread(priority) {}
    ~FMHeartbeat() override { terminateAndWait(); }

    void threadFunction() override;

    static int generateHeartbeatINTR();

    // Records the event.
    static int postHeartbeatINTR();

    static int clearRemoteSCHeartbeatINTR();

    // Whether a heartbeat came since the last clearing. Pass `seen` false: only a spare clears it.
    static int remoteSCHeartbeatINTRDetected(bool& seen);

    // Waits up to three heartbeat intervals for a new heartbeat. A failure leaves `seen` as it was.
    static int pollForRemoteSCHeartbeatINTR(bool& seen, qel::YesNo announce);

    // On the main: raises one heartbeat and tells, two seconds later, whether the spare answered it. A spare
    // answers only while it is fit to take over. One probe at a time.
    static bool spareAnswers();

private:
    static inline std::atomic<bool> receivedHBINTR = false;
};
