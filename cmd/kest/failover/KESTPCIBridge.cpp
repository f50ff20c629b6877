/*
 * Judges the peer controller by its self-test and steps up the remedy while the verdict stays a
 * failure: a reset, then power cycles, then giving up on failover with an event for service. The
 * thread's pass runs through recover(), which goes back to selfTestFails() after a remedy that
 * took effect and stops at the first verdict that is not a failure. Verdicts come from a status
 * file that is polled and then removed, so that a later wait cannot take an old one for new.
 */
#include "failover/KESTPCIBridge.h"

#include <cstdio>

#include <libQOZ/Log.h>
#include <platform/base/QELComponent.h>
#include <platform/os/Clock.h>
#include <platform/proxies/OtherSCPowerControl.h>
#include <platform/proxies/SCCSRProxy.h>

#include "base/FOFileMgr.h"
#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "failover/FOConfig.h"
#include "failover/FailoverMgr.h"
#include "failover/status/PostStatus.h"

namespace {

constexpr int POWER_CYCLES = 3;
constexpr int TRIES_TO_SWITCH = 3;
constexpr std::chrono::seconds POST_POLL_INTERVAL(60);

int resetPeer() { return SCCSRProxy(TorkObject::OtherController, TORK_DOOR).resetSC(qel::RESET_CONTROLLER); }

int awaitVerdict(const std::string& statusFile, qel::PassFail& result) {
    bool answered = false;
    bool alive = false;
    // A check that itself fails ends the loop as well, and then counts as a PASS just as a live
    // peer does.
    while (pFMgr->checkForRemoteSC(answered, alive, qel::NO) == 0 && !alive) {
        // An empty optional means that there is nothing to report yet, so the wait goes on;
        // otherwise its value is the return code.
        if (const auto rc = readPostStatus(statusFile, result)) return *rc;
        qel::sleepFor(POST_POLL_INTERVAL);
    }
    result = qel::PASS;
    return 0;
}

void giveUp() {
    pFMgr->deactivateFailover();
    QEL_LOG(Severity::Err, MSG_7315062_3);
    pFOConfig->notifyOLM(foshare::RECOVERY_FAILED,
                         "Attempts to recover remote SC failed, VELPOST still failing - contact Service",
                         true);
}

}  // namespace

void KESTPCIBridge::threadFunction() {
    if (selfTestFails()) recover();
    terminate();
}

void KESTPCIBridge::recover() {
    // If the reset is refused there is no new verdict to wait for, and power cycling starts at
    // once.
    if (resetPeer() == 0) {
        QEL_LOG(Severity::Notice, MSG_7315062_1);
        if (!selfTestFails()) return;
    }
    const Cure cure = powerCycleUntilCured();
    if (cure == Cure::Cured) return;
    // The peer could not be switched off, so one more reset is tried; its outcome is not looked
    // at, and failover is given up either way.
    if (cure == Cure::CannotPowerOff) resetPeer();
    giveUp();
}

KESTPCIBridge::Cure KESTPCIBridge::powerCycleUntilCured() {
    // With three cycles and three tries for each switch, at most nine power-off and nine power-on
    // calls are made. A peer that will not come on ends the loop early as StillFailing, without
    // the extra reset.
    for (int cycle = 0; cycle < POWER_CYCLES; ++cycle) {
        if (!insistOnPower(qel::OFF)) return Cure::CannotPowerOff;
        QEL_LOG(Severity::Warning, MSG_7315062_2);
        if (!insistOnPower(qel::ON)) break;
        if (!selfTestFails()) return Cure::Cured;
    }
    return Cure::StillFailing;
}

// A status that cannot be read is no reason to reset anybody.
bool KESTPCIBridge::selfTestFails() {
    // Starts as PASS because a file without a verdict leaves it untouched, which must not read as
    // a failure.
    qel::PassFail result = qel::PASS;
    return remoteSCPOSTStatus(result) == 0 && result == qel::FAIL;
}

bool KESTPCIBridge::insistOnPower(qel::OnOff state) {
    for (int attempt = 0; attempt < TRIES_TO_SWITCH; ++attempt) {
        if (setOtherSCPower(state) == 0) return true;
    }
    return false;
}

int KESTPCIBridge::remoteSCPOSTStatus(qel::PassFail& result) {
    const std::string statusFile = FOFileMgr().getPCIBridgeFlagFile();
    const int rc = awaitVerdict(statusFile, result);
    std::remove(statusFile.c_str());
    return rc;
}

int KESTPCIBridge::setOtherSCPower(qel::OnOff state) {
    QEL_LOG(Severity::Debug, "set power of other SC");
    // The daemon's own configuration, not one read anew for the call: that would end the daemon over an
    // error in kest.cf that nobody has asked it to read yet, and wait for the daemons that it asks, all
    // for a number that cannot have changed since start-up.
    const QELComponent peer(QELComponent::SYSTEM_CONTROLLER, 1 - pKESTCfg->getLocalSCNum());
    const OtherSCPowerControl power;

    bool on = false;
    const int asked = power.isOn(on);
    if (asked == COMPONENT_NOT_PRESENT) {
        QEL_LOG(Severity::Warning, COMPONENT_NOT_PRESENT, peer.msgString());
        return COMPONENT_NOT_PRESENT;
    }
    // If the query failed for some other reason the present state is unknown, and the switch is
    // attempted regardless.
    if (asked == 0 && qel::onIf(on) == state) return 0;

    int rc = state == qel::ON ? power.powerOn(0) : power.powerOff();
    if (rc == 0) return 0;
    // An absent component keeps its own number; other failures are replaced by the message for the
    // direction that was asked for.
    if (rc != COMPONENT_NOT_PRESENT) rc = state == qel::ON ? ATTEMPT_BRISEL_FAILED : ATTEMPT_DUNMOR_FAILED;
    QEL_LOG(Severity::Err, rc, peer.msgString());
    return rc;
}
