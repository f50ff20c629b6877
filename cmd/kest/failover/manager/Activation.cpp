// The two switches that gate a failover: the administrator's and the health monitor's.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <libQOZ/Log.h>
#include <platform/InstalledPlaces.h>

#include "base/Globals.h"
#include "failover/FOConfig.h"
#include "failover/manager/Members.h"
#include "propagation/FOI2Net.h"
#include "rpc/PeerClient.h"

const char* FAILOVER_STATE_DEACTIVATED = KEST_VAR "/data/.failoverDeactivated";

namespace {

int createMarker() {
    constexpr mode_t MARKER_MODE = 0644;
    const int marker =
        open(FAILOVER_STATE_DEACTIVATED, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, MARKER_MODE);
    if (marker < 0) {
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, FAILOVER_STATE_DEACTIVATED, errno);
        return ERROR_OPENING_FAILOVER_DEACTIVATION_FILE;
    }
    if (close(marker) != 0) {
        QEL_LOG(Severity::Err, FILE_CLOSE_FAILED, FAILOVER_STATE_DEACTIVATED, errno);
        return ERROR_CLOSING_FAILOVER_DEACTIVATION_FILE;
    }
    return 0;
}

int removeMarker() {
    if (std::remove(FAILOVER_STATE_DEACTIVATED) == 0 || errno == ENOENT) return 0;

    QEL_LOG(Severity::Info, FILE_UNLINK_FAILED, FAILOVER_STATE_DEACTIVATED, errno);
    QEL_LOG(Severity::Err, ERROR_REMOVING_FAILOVER_DEACTIVATION_FILE);
    return ERROR_REMOVING_FAILOVER_DEACTIVATION_FILE;
}

void notifyFailoverState(const char* state) { pFOConfig->notifyOLM(foshare::FAILOVER_STATE, state, true); }

}  // namespace

int FailoverMgr::isFailoverActivated(bool& activated) {
    // By the effective user: the daemon's real one is not root.
    const bool marked = faccessat(AT_FDCWD, FAILOVER_STATE_DEACTIVATED, R_OK, AT_EACCESS) == 0;
    if (!marked && errno != ENOENT) {
        QEL_LOG(Severity::Err, ERROR_OPENING_FAILOVER_DEACTIVATION_FILE);
        return ERROR_OPENING_FAILOVER_DEACTIVATION_FILE;
    }
    activated = !marked;
    return 0;
}

bool FailoverMgr::getFailoverActivationState() {
    bool activated = false;
    isFailoverActivated(activated);
    return activated;
}

void FailoverMgr::setFailoverActivationState(bool activated) {
    const auto steadyRole = holdRole();
    const bool wasActivated = local.update(
        [&](LocalHealth& own) { return std::exchange(own.status.failoverActivationState, activated) != 0; });
    if (activated == wasActivated) return;

    forgetPeer();  // Also on activation: a last pass of the I2 test may have ended after the deactivation.
    if (activated) {
        if (pI2Net->failoverActivated() == 0) QEL_LOG(Severity::Notice, FAILOVER_IS_ON);
    } else {
        if (pI2Net->failoverDeActivated() == 0) QEL_LOG(Severity::Notice, FAILOVER_IS_OFF);
    }
}

int FailoverMgr::activateFailover() {
    const auto steadyRole = holdRole();
    if (const int rc = removeMarker()) return rc;

    setFailoverActivationState(true);
    resumeFMTests();
    notifyFailoverState("ACTIVE");
    if (role == qel::MAIN) {
        threads->heartbeat.resume();  // A failover that could not reach the spare leaves it suspended.
        setSpareFOActivationState(qel::ON);
    }
    return 0;
}

int FailoverMgr::deactivateFailover() {
    const auto steadyRole = holdRole();
    if (const int rc = createMarker()) return rc;

    setFailoverActivationState(false);
    suspendFMTests();
    notifyFailoverState("DISABLED");

    forgetPeer();
    local.update(
        [](LocalHealth& own) { own.status = {.allQELDaemonsRunning = own.status.allQELDaemonsRunning}; });
    if (role == qel::MAIN) setSpareFOActivationState(qel::OFF);
    return 0;
}

void FailoverMgr::followMainsActivation(qel::OnOff state) {
    // A main that pushes holds its own role meanwhile; another main that waited for its role here
    // while pushing the other way would hold both up for a call's whole time-out.
    if (role != qel::SPARE) return;
    const auto steadyRole = holdRole();
    if (role != qel::SPARE) return;

    if (state == qel::ON) {
        activateFailover();
    } else {
        deactivateFailover();
    }
}

int FailoverMgr::setSpareFOActivationState(qel::OnOff state) {
    return PeerClient(config).setFOActivationState(state) ? 0 : RPC_CLIENT_CREATE_FAILED;
}

void FailoverMgr::enableFailover() {
    const auto steadyRole = holdRole();
    if (failoverEnabled) return;

    notifyFailoverState("ACTIVE");
    QEL_LOG(Severity::Notice, FAILOVER_ENABLED);
    reportClockOverride(qel::NO, setClockOverride(qel::NO));
    if (role == qel::MAIN) pI2Net->enablePropagation();
    enablementAnnounced = true;
    failoverEnabled = true;  // Last: whoever is told so may rely on all of the above.
}

void FailoverMgr::disableFailover() {
    const auto steadyRole = holdRole();
    failoverEnabled = false;
    if (!std::exchange(enablementAnnounced, false)) return;

    notifyFailoverState("FAILED");
    QEL_LOG(Severity::Notice, FAILOVER_IS_DISABLED, describeDisablingFaults());
    reportClockOverride(qel::YES, setClockOverride(qel::YES));
    if (role == qel::MAIN) pI2Net->disablePropagation();
}

// Under manual override the clock sources stay where they are. The main sets it for all boards.
int FailoverMgr::setClockOverride(qel::YesNo manual) {
    return role == qel::MAIN ? proxies->devicePresence.setAllManOverRide(manual)
                             : proxies->localSCProxy.setManOverRide(manual);
}

void FailoverMgr::reportClockOverride(qel::YesNo manual, int rc) {
    if (rc == 0) return;

    if (manual == qel::YES) {
        QEL_LOG(Severity::Info, "Attempt to set clock to manual override failed (ecode = %d)", rc);
    } else {
        QEL_LOG(Severity::Info, "Attempt to set clock to automatic override failed (ecode = %d)", rc);
    }
}
