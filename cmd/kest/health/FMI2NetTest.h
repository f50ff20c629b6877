#pragma once

#include "base/FMTestThread.h"
#include "failover/status/SystemStatusType.h"

// Passes while the peer tells its status over the I2 network. When it does not, a main finds out by the
// heartbeat whether the peer is alive all the same.
class FMI2NetTest : public FMTestThread {
public:
    using FMTestThread::FMTestThread;
    ~FMI2NetTest() override { terminateAndWait(); }

    bool doTheTest() override;
    void postTheTestResult(bool passed) override;
    unsigned getInterval() const override;

private:
    bool fetchRemoteStatus();

    SystemStatusType remoteStatus;  // The last one that came.
    bool remoteAlive = false;
};
