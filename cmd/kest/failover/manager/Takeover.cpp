// The spare takes the main role; and the steps that this shares with a start as main.

#include <cstdlib>
#include <utility>

#include <libKEST/KESTExec.h>
#include <libQOZ/Log.h>
#include <platform/os/Cancellation.h>

#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "base/Retry.h"
#include "failover/FOConfig.h"
#include "failover/manager/Members.h"
#include "propagation/FOI2Net.h"
#include "rpc/PeerClient.h"

namespace {

// What the peer gets to flush its file systems before it is reset.
constexpr std::chrono::seconds HALT_WAIT(5);

// Real time. The shell has only to start the halt, and to a dead or frozen peer it would never end.
constexpr std::chrono::seconds REMOTE_HALT_LIMIT(1);

}  // namespace

int FailoverMgr::doTakeover(bool directed, const char* reason) {
    const auto oneRoleChange = holdRole();
    if (role == qel::MAIN) return 0;  // Another path got here first.

    const qel::CancellationDeferred neverHalfDone;
    // Left running, it would strike in the middle of a later failover. Run by the timer itself, the
    // takeover leaves it to suspend itself.
    if (!threads->takeoverTimer.isCallingThread()) stopTakeoverTimer();
    announcedFailoverEnd.set(std::nullopt);
    ++epoch;

    if (std::getenv("KEST_SKIP_HALT") == nullptr) haltOldMain();
    role = qel::BECOMING_MAIN;
    if (setTORKRole(TORK_BECOMING_MAIN) != 0) return abandonTakeover();

    // Before the peer boots: the RPC thread may be busy right here, and silence would make it a second main.
    resumeOrStart(threads->heartbeat);
    if (mayResetRemoteSC()) resetRemoteSC();

    getBrdPwrStates();
    if (!(directed ? configureAsDirected(reason != nullptr ? reason : "Unknown") : configureUnasked())) {
        return abandonTakeover();
    }
    deactivateFailover();  // There is no spare any more.
    forgetPeer();
    // What it announced as the spare is not the main's to take back: as after a start, the first judgement
    // after an activation would otherwise report the peer down, which it has not yet been asked about.
    enablementAnnounced = false;

    configureEthernetHubsOnce();
    if (setTORKRole(TORK_MAIN) != 0) {
        QEL_LOG(Severity::Err, FOCONFIG_TAKEOVER_FAILED, "role of tork");
        return abandonTakeover();
    }
    role = qel::MAIN;
    configureMelkInterruptsOnce();
    announceMainRole();
    return 0;
}

bool FailoverMgr::configureAsDirected(const char* reason) {
    QEL_LOG(Severity::Notice, MAIN_SC_DIRECTED_TAKEOVER, reason);
    if (pFOConfig->assumeMastership() != 0) {
        QEL_LOG(Severity::Err, FOCONFIG_ASSUMEMASTERSHIP_FAILED);
        return false;
    }
    pFOConfig->notifyOLM(foshare::TAKEOVER, reason, true);
    return true;
}

bool FailoverMgr::configureUnasked() {
    pI2Net->disablePropagation();
    QEL_LOG(Severity::Notice, SPARE_SC_ASSUMED_TAKEOVER);
    if (pFOConfig->takeOver() != 0) {
        QEL_LOG(Severity::Err, FOCONFIG_TAKEOVER_FAILED, "KEST");
        return false;
    }
    pFOConfig->notifyOLM(foshare::TAKEOVER, "taking over main role - remote SC is down/unresponsive", true);
    return true;
}

// A heartbeat would make the peer come back as a spare, and leave the pair without a main.
int FailoverMgr::abandonTakeover() {
    threads->heartbeat.terminate();
    role = qel::UNKNOWN_ROLE;
    return -1;
}

// A main that fails over while I2 is cut relies on the spare's looking for its heartbeat, which the spare
// stops doing when I2 comes back. Only a main that reports a disabling fault can be without its role, and
// one that has said it is failing over will call, however the timer stands: one that fired for an
// earlier failover stays suspended and does not tell. A main is asked again only about a status that differs
// from the last one for which it said it was MAIN, or after I2 was cut: one that stays disabled, say for the
// spare's clock, is not asked on every pass.
bool FailoverMgr::hasMainResigned() {
    SystemStatusType main = remoteStatus.get();
    if (main.failoverOpState != 0 || isFailoverUnderWay()) return false;
    main.rtcSeconds = 0;  // It changes with every status.
    if (statusOfAnAnsweringMain.get() == main) return false;

    const std::optional<qel::RoleType> peerRole = askPeerRole();
    statusOfAnAnsweringMain.set(peerRole == qel::MAIN ? std::optional(main) : std::nullopt);
    return peerRole == qel::UNKNOWN_ROLE;
}

void FailoverMgr::haltOldMain() {
    PeerClient oldMain(config);
    if (!oldMain) return haltRemoteSC();

    oldMain.syncFileSystems();
    qel::sleepFor(HALT_WAIT);
}

void FailoverMgr::haltRemoteSC() {
    const std::optional<int> rc = qel::reportingAllocationFailure("execObj", std::nullopt, [this] {
        const KESTExec runner(config.getFailoverValidUIDs());
        return std::optional(
            runner.exec({"/usr/bin/rsh", "-n", config.getRemoteSCI2NetIPAddr(), "/sbin/uadmin", "2", "0"},
                        {.uid = 0, .timeLimit = REMOTE_HALT_LIMIT}));
    });
    if (!rc) return;

    QEL_LOG(Severity::Info, "Halting remote SC");
    if (*rc != 0)
        QEL_LOG(Severity::Info, KEST_COMMAND_FAILED_W_CODE, "remote execution of uadmin(1M)",
                "exit code = ", *rc);
    qel::sleepFor(HALT_WAIT);
}

bool FailoverMgr::mayResetRemoteSC() { return std::getenv("KEST_SKIP_RESETSC") == nullptr; }

void FailoverMgr::resetRemoteSC() {
    if (const int rc = proxies->otherSCProxy.resetSC(qel::RESET_CONTROLLER)) {
        QEL_LOG(Severity::Err, ERROR_RESETTING_REMOTE_SC, rc);
    } else {
        QEL_LOG(Severity::Notice, REMOTE_SC_WAS_RESET);
    }
}

int FailoverMgr::setTORKRole(TORKRoleType torkRole) {
    QEL_LOG(Severity::Debug, "#### setTORKRole(%d) ####", torkRole);
    const std::unique_lock onlyCaller(setTORKRoleMutex, std::try_to_lock);
    if (!onlyCaller) return 0;  // The role that another thread is setting wins.

    const int rc = retryWhile(
        isUnavailableOrLocked,
        [&] { QEL_LOG(Severity::Info, "waiting to call tork's setTORKRole(%d) ...", torkRole); },
        [&] { return proxies->devicePresence.setTORKRole(torkRole); });
    if (rc != 0) QEL_LOG(Severity::Err, FO_TORK_SETROLE_FAILED, torkRole, rc);
    return rc;
}

void FailoverMgr::configureEthernetHubsOnce() {
    if (!ethernetHubsConfigured && pFOConfig->configureEthernetHubs(localSCNum) == 0)
        ethernetHubsConfigured = true;
}

void FailoverMgr::configureMelkInterruptsOnce() {
    if (!melkInterruptsConfigured && pFOConfig->configureMelkInterrupts(static_cast<char>(localSCNum)) == 0) {
        melkInterruptsConfigured = true;
    }
}

void FailoverMgr::announceMainRole() {
    pFOConfig->sendWIXRole(foshare::IS_MAIN);
    QEL_LOG(Severity::Notice, SC_CONFIGURED_AS_MAIN);
}
