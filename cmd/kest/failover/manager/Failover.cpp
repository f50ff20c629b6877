// The main gives up its role.

#include <unistd.h>

#include <libQOZ/Log.h>
#include <platform/os/Clock.h>

#include "base/Globals.h"
#include "failover/FOConfig.h"
#include "failover/manager/Members.h"
#include "failover/rules/Faults.h"
#include "health/FMHeartbeat.h"
#include "rpc/PeerClient.h"

namespace {

void flushFileSystems() {
    constexpr std::chrono::seconds FLUSH_WAIT(5);
    sync();
    qel::sleepFor(FLUSH_WAIT);
}

}  // namespace

int FailoverMgr::forceFailover() {
    const auto oneRoleChange = holdRole();
    if (role != qel::MAIN) return Status::ServerGone;

    if (!getFailoverActivationState()) {
        QEL_LOG(Severity::Notice, FAILOVER_IS_OFF);
        return FAILOVER_IS_OFF;
    }
    if (anyFODisablingFaults()) {
        QEL_LOG(Severity::Notice, FAILOVER_IS_DISABLED, describeDisablingFaults());
        return FAILOVER_IS_DISABLED;
    }
    return doFailover(true);
}

int FailoverMgr::doFailover(bool forced) {
    const auto oneRoleChange = holdRole();
    if (role != qel::MAIN) return Status::ServerGone;

    // Once, so that a test that ends meanwhile cannot make this a failover in silence without the probe.
    const bool spareReachable = isI2NetPathFunctioning();
    if (const std::optional<SystemStatusType> spareStatus = fetchRemoteStatus()) {
        noteSpareState(true);
        acceptRemoteStatus(*spareStatus);
    } else if (!spareReachable) {
        // Without I2 only the heartbeat tells a spare that will take over when ours stops from one that
        // has been reset since the last test: a spare that boots does not answer it, and would find the
        // heartbeat, configure itself as spare and wait for a main that is gone.
        noteSpareState(FMHeartbeat::spareAnswers());
    }
    if (anyFODisablingFaults()) return FAILOVER_IS_DISABLED;

    const std::string reason =
        forced ? "Forced Failover" : describe(triggeringFaults(faultEvidence()), ",", "UNKNOWN Failure");
    pFOConfig->notifyOLM(foshare::FAILOVER, reason.c_str(), false);
    QEL_LOG(Severity::Notice, FAILING_OVER_TO_SPARE_SC, reason);

    suspendFMTests();
    ++epoch;
    return spareReachable ? handOverToSpare(reason) : failOverInSilence();
}

int FailoverMgr::handOverToSpare(const std::string& reason) {
    releaseClocksAndHeartbeat();

    PeerClient spare(config);
    if (!spare) {
        // The tests stay suspended until failover is activated again; the pair must not look ready.
        forgetPeer();
        QEL_LOG(Severity::Err, RPC_CLIENT_CREATE_FAILED);
        return RPC_CLIENT_CREATE_FAILED;
    }
    spare.startTakeoverTimer();
    resign();

    const std::optional<int> result = spare.takeover(reason);
    if (result == 0) return 0;

    if (result) {
        QEL_LOG(Severity::Err, TAKEOVER_RPC_METHOD_RETURNED_ERROR, *result);
    } else {
        QEL_LOG(Severity::Err, TAKEOVER_RPC_METHOD_CALL_FAILED);
    }
    return TAKEOVER_RPC_METHOD_CALL_FAILED;
}

// The spare takes over when the heartbeat stops, so that comes last.
int FailoverMgr::failOverInSilence() {
    QEL_LOG(Severity::Notice, SOS_FAILOVER);
    resign();
    releaseClocksAndHeartbeat();
    return 0;
}

// The role goes first, or the services would still acknowledge changes after the last ones were pushed.
void FailoverMgr::resign() {
    role = qel::UNKNOWN_ROLE;
    pFOConfig->failOver();
    flushFileSystems();
}

void FailoverMgr::releaseClocksAndHeartbeat() {
    if (const int rc = proxies->devicePresence.setAllClockSrc(qel::clockFrom(1 - localSCNum))) {
        QEL_LOG(Severity::Err, ERROR_SETTING_ALL_CLOCK_SRCS, rc);
    }
    threads->heartbeat.suspend();
}
