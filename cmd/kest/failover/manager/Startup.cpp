// Finding a role when the daemon starts, and configuring the controller for it.

#include <libQOZ/Log.h>
#include <platform/proxies/PlatformProxy.h>

#include "base/EndProcess.h"
#include "base/Globals.h"
#include "base/Retry.h"
#include "failover/FOConfig.h"
#include "failover/manager/Members.h"
#include "failover/rules/Discovery.h"
#include "rpc/PeerClient.h"

namespace {

constexpr std::chrono::seconds DISCOVERY_WAIT(60);

void endProcessOnFailure(int rc, int message) {
    if (rc == 0) return;
    QEL_LOG(Severity::Err, message, rc);
    endProcess(message);
}

}  // namespace

int FailoverMgr::startup() {
    if (role != qel::UNKNOWN_ROLE) return 0;

    // This can take minutes, during which the peer's calls must not wait for the role.
    bool remoteAnswered = false;
    const qel::RoleType found = discoverRole(remoteAnswered);

    const auto oneRoleChange = holdRole();
    if (role != qel::UNKNOWN_ROLE) return 0;  // The peer had this controller take over meanwhile.
    role = found;

    bool activated = getFailoverActivationState();
    if (role == qel::BECOMING_MAIN) claimMainRole(activated, remoteAnswered);
    if (role == qel::SPARE) activated = joinAsSpare(activated);
    if (activated) resumeFMTests();

    proxies->wixRequestor.registerForEvent(WIX_EVENT_PROCESS_RESTARTED);
    proxies->wixRequestor.registerForEvent(WIX_EVENT_PROCESS_START_FAILED);
    pFOConfig->setRole(static_cast<char>(localSCNum), role);
    allQELDaemonsRunning(qel::YES);

    if (role == qel::BECOMING_MAIN) {
        finishStartAsMain();
    } else {
        QEL_LOG(Severity::Notice, SC_CONFIGURED_AS_SPARE);
    }
    return 0;
}

qel::RoleType FailoverMgr::discoverRole(bool& remoteAnswered) {
    bool remoteActive = false;
    for (int waits = 0;; ++waits) {
        const int rc = checkForRemoteSC(remoteAnswered, remoteActive, qel::YES);
        if (!remoteAnswered) remoteActive = mainFoundAfterLook(remoteActive, askPeerRole());

        switch (discoveryVerdict(rc == 0, {remoteAnswered, remoteActive}, waits)) {
            case DiscoveryVerdict::BecomeMain: return qel::BECOMING_MAIN;
            case DiscoveryVerdict::LookAgain: qel::sleepFor(DISCOVERY_WAIT); break;
            case DiscoveryVerdict::BecomeSpare:
                QEL_LOG(Severity::Notice, SC_HEARTBEAT_INTERRUPTS_DETECTED);
                return qel::SPARE;
        }
    }
}

int FailoverMgr::checkForRemoteSC(bool& remoteAnswered, bool& remoteActive, qel::YesNo announce) {
    const std::optional<qel::RoleType> peerRole = askPeerRole();
    if (peerRole) {
        const PeerSighting sighting = sightingFrom(role, *peerRole, remoteActive);
        remoteAnswered = sighting.answered;
        remoteActive = sighting.active;
    }
    if (!remoteAnswered) return FMHeartbeat::pollForRemoteSCHeartbeatINTR(remoteActive, announce);
    return peerRole ? 0 : RPC_CLIENT_CREATE_FAILED;
}

std::optional<qel::RoleType> FailoverMgr::askPeerRole() const {
    OwnedFOStatus status;
    if (!PeerClient(config).foStatus(status)) return std::nullopt;

    QEL_LOG(Severity::Info, "Remote status retrieved, role is %d", status.record.fo_role);
    return static_cast<qel::RoleType>(status.record.fo_role);
}

// Asked after a silent poll for the heartbeat. The peer may have taken the role during the poll, and
// with the heartbeat line cut both controllers would end as MAIN.
bool FailoverMgr::peerClaimsMainRole() const {
    return hasOrTakesMainRole(askPeerRole().value_or(qel::UNKNOWN_ROLE));
}

// Leaves the role BECOMING_MAIN, or SPARE if the hardware will not have this controller as main.
void FailoverMgr::claimMainRole(bool activated, bool remoteAnswered) {
    threads->heartbeat.start();
    while (true) {
        setFailoverActivationState(activated);
        pFOConfig->init(qel::MAIN);

        const int rc = setTORKRole(TORK_BECOMING_MAIN);
        if (rc == SC_SYS_CLOCKS_NOT_PHASE_LOCKED) {
            threads->heartbeat.terminate();
            role = qel::SPARE;
            return;
        }
        if (rc != 0) endProcess(FO_TORK_SETROLE_FAILED);

        if (!hasRival(remoteAnswered)) break;
        haltRemoteSC();
        resetRemoteSC();
    }
    getBrdPwrStates();
}

// When both controllers have found no main, controller 0 wins.
bool FailoverMgr::hasRival(bool& remoteAnswered) {
    if (localSCNum != 0 || remoteAnswered || !mayResetRemoteSC()) return false;

    bool remoteActive = false;
    checkForRemoteSC(remoteAnswered, remoteActive, qel::NO);
    return !remoteAnswered && mainFoundAfterLook(remoteActive, askPeerRole());
}

// Whether failover is activated now: as on the main, if that answers.
bool FailoverMgr::joinAsSpare(bool activated) {
    if (setTORKRole(TORK_SPARE) != 0) endProcess(FO_TORK_SETROLE_FAILED);

    const std::optional<SystemStatusType> mainStatus = fetchRemoteStatus();
    if (!mainStatus) return activated;

    followActivation(*mainStatus);
    return mainStatus->failoverActivationState != 0;
}

void FailoverMgr::finishStartAsMain() {
    configureEthernetHubsOnce();
    if (setTORKRole(TORK_MAIN) != 0) endProcess(FO_TORK_SETROLE_FAILED);
    configureMelkInterruptsOnce();
    setSystemClock();
    reportMissingPhaseLock();

    role = qel::MAIN;
    announceMainRole();
}

void FailoverMgr::setSystemClock() {
    const PlatformProxy platform;
    qel::ClockDevice device = qel::CLOCK_UNKNOWN;
    double megahertz = 0;

    endProcessOnFailure(retryWhileUnavailableOrLocked("polling wuz for system clock type setting...",
                                                      [&] { return platform.getClockType(device); }),
                        ERROR_GETTING_SYS_CLOCK_TYPE_FROM_WUZ);
    endProcessOnFailure(retryWhileUnavailableOrLocked("polling wuz for system clock freq setting...",
                                                      [&] { return platform.getClockFreq(megahertz); }),
                        ERROR_GETTING_SYS_CLOCK_FREQ_FROM_WUZ);
    endProcessOnFailure(proxies->localSCProxy.setLocalSysClockFreq(device, megahertz),
                        ERROR_SETTING_SYS_CLOCK_FREQ);
}

void FailoverMgr::reportMissingPhaseLock() {
    qel::YesNo locked = qel::NO;
    const int rc = retryWhileUnavailableOrLocked("polling TORK to see if clocks are phase locked...", [&] {
        return proxies->localSCProxy.isClockPhaseLocked(locked);
    });
    if (rc != 0) {
        QEL_LOG(Severity::Err, KEST_ERROR_GETTING_CLOCK_PHASE_LOCK, rc);
    } else if (locked != qel::YES) {
        QEL_LOG(Severity::Err, SC_SYS_CLOCKS_NOT_PHASE_LOCKED);
    }
}
