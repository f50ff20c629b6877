#include "health/FMHealthMonitor.h"

#include <utility>

#include <libQOZ/Log.h>
#include <platform/os/Clock.h>

#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/FMHeartbeat.h"
#include "propagation/FOI2Net.h"

void FMHealthMonitor::threadFunction() {
    reactToResults();
    if (isReadySpare()) watchMain();
    qel::sleepFor(std::chrono::seconds(config->getHealthMonitorInterval()));
}

// Never in the middle of a role change. A takeover halts the old main, and a controller that still
// counts as the spare would answer the loss of I2 by emptying the checkpoints that it is about to load.
void FMHealthMonitor::reactToResults() {
    const auto steadyRole = failoverMgr->holdRole();
    if (getState() != RUNNING) return;  // Suspended by the change that it waited for.

    reportI2NetEdge();
    reportHASramEdge();
    // The main's requests for the status refresh it too, but they stop when the main gives up its role
    // without I2, and a spare that booted meanwhile would never count as fit to take over.
    failoverMgr->refreshPhaseLock();
    followDisablingFaults();
    if (failoverMgr->getRole() == qel::MAIN && FailoverMgr::getFailoverActivationState())
        countTriggeringFaults();
}

// A path that is not tested yet is not down: the main would not know that the spare had dropped its files.
void FMHealthMonitor::reportI2NetEdge() {
    const bool down = failoverMgr->getI2NetTestResult() == fmshare::FAILED;
    if (down == std::exchange(i2NetDown, down)) return;

    if (down) {
        pI2Net->i2NetDown();
    } else {
        pI2Net->i2NetUp();
    }
}

void FMHealthMonitor::reportHASramEdge() {
    const bool off = failoverMgr->isCSBCurrentlyOff(0, qel::NO) && failoverMgr->isCSBCurrentlyOff(1, qel::NO);
    if (off && !bothCSBsOff) {
        bothCSBsOff = true;
        failoverMgr->bothCSBsAreOff(qel::YES);
        pI2Net->haSramDown();
    } else if (!off && bothCSBsOff && pI2Net->haSramUp() == 0) {
        bothCSBsOff = false;
        failoverMgr->bothCSBsAreOff(qel::NO);
    }
}

void FMHealthMonitor::followDisablingFaults() {
    if (failoverMgr->anyFODisablingFaults()) {
        failoverMgr->disableFailover();
    } else {
        failoverMgr->enableFailover();
    }
}

void FMHealthMonitor::countTriggeringFaults() {
    if (!faultyPasses.isFailoverDue(failoverMgr->anyFOTriggeringFaults(), config->getFailoverThreshold()))
        return;

    if (!failoverMgr->isFailoverEnabled()) {
        QEL_LOG(Severity::Warning, FAILOVER_REQUIRED_BUT_DISABLED, failoverMgr->describeDisablingFaults());
    } else if (const int rc = failoverMgr->doFailover(false)) {
        QEL_LOG(Severity::Err, FAILOVER_FAILED, rc);
    }
}

bool FMHealthMonitor::isReadySpare() const {
    return failoverMgr->getRole() == qel::SPARE && failoverMgr->isFailoverEnabled() &&
           FailoverMgr::getFailoverActivationState();
}

void FMHealthMonitor::watchMain() {
    const bool reachable = !i2NetDown;  // As reported, because a takeover goes by that.
    if (reachable) lossOfMainLogged = false;
    if (reachable && !failoverMgr->hasMainResigned()) return;

    bool beating = false;
    if (FMHeartbeat::pollForRemoteSCHeartbeatINTR(beating, qel::YES) != 0 || beating) {
        QEL_LOG(Severity::Notice, SC_HEARTBEAT_INTERRUPTS_DETECTED);
        if (!reachable && !std::exchange(lossOfMainLogged, true))
            QEL_LOG(Severity::Notice, NET_COMM_WAS_LOST_WITH_MAIN_SC);
        return;
    }

    const auto steadyRole = failoverMgr->holdRole();
    if (!isReadySpare()) return;  // Things moved on during the poll.
    QEL_LOG(Severity::Notice, NO_HEARTBEAT_INTR_COMING_FROM_REMOTE_SC);
    if (const int rc = failoverMgr->doTakeover(false, nullptr)) QEL_LOG(Severity::Err, TAKEOVER_FAILED, rc);
}
