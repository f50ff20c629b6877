#pragma once

#include "base/Thread.h"
#include "health/Judgements.h"

class FailoverMgr;
class KESTConfig;

// Turns what the tests have found into action: tells file propagation when the I2 network or the HA-SRAM
// comes and goes, enables and disables failover, fails over on the main and takes over on the spare.
class FMHealthMonitor : public Thread {
public:
    FMHealthMonitor(FailoverMgr* manager, KESTConfig* configuration)
        : Thread(0), failoverMgr(manager), config(configuration) {}
    ~FMHealthMonitor() override { terminateAndWait(); }

    void threadFunction() override;

private:
    void reactToResults();
    void reportI2NetEdge();
    void reportHASramEdge();
    void followDisablingFaults();
    void countTriggeringFaults();
    bool isReadySpare() const;
    void watchMain();

    FailoverMgr* const failoverMgr;
    KESTConfig* const config;

    TriggeringFaultCount faultyPasses;  // Only while failover is activated.
    bool i2NetDown = false;             // These two as last reported.
    bool bothCSBsOff = false;
    bool lossOfMainLogged = false;
};
