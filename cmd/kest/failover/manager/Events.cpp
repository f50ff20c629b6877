// The platform's events. They arrive on door threads, several at once.

#include <strings.h>

#include <cstring>
#include <string>

#include <libQOZ/Log.h>
#include <libRUSK/RuskFailoverProxy.h>
#include <platform/base/QELComponent.h>
#include <platform/proxies/WIXProxy.h>

#include "base/Globals.h"
#include "base/Retry.h"
#include "base/Role.h"
#include "failover/FOConfig.h"
#include "failover/manager/Members.h"
#include "propagation/FOI2Net.h"
#include "services/FOHASram.h"

namespace {

bool supervisorAnswers() {
    bool isMain = false;
    qel::QELState state{};
    return WIXProxy().getQELState(isMain, state) == 0;
}

std::string firstWord(const char* text) {
    text += std::strspn(text, " ");
    return {text, std::strcspn(text, " ")};
}

}  // namespace

int FailoverMgr::handleEvent(QELEventFrame* frame) {
    if (frame == nullptr) return -1;

    const int code = frame->getEventCode();
    switch (frame->getEventSource()) {
        case Source::Wix: onSupervisorEvent(code, frame->getEventText()); break;
        case Source::Plov: onMonitorEvent(code, frame->getEventText()); break;
        case Source::Tork:
            if (code == TORK_EVENT_SC_HEARTBEAT_INTR) onHeartbeat();
            break;
        case Source::Wuz:
            QEL_LOG(Severity::Info, "++ Received WUZ event, signalling priority queue");
            pI2Net->signalPriorityQueue();
            break;
        default: break;
    }
    return 0;
}

void FailoverMgr::onSupervisorEvent(int code, const char* daemon) {
    if (code == WIX_EVENT_PROCESS_START_FAILED) {
        QEL_LOG(Severity::Info, "received WIX_EVENT_PROCESS_START_FAILED event");
        allQELDaemonsRunning(qel::NO);
    }
    if (code != WIX_EVENT_PROCESS_RESTARTED) return;

    if (local.get().status.allQELDaemonsRunning == 0 && supervisorAnswers()) allQELDaemonsRunning(qel::YES);
    if (daemon == nullptr) return;
    if (strcasecmp(daemon, "tork") == 0) onTorkRestarted();
    if (strcasecmp(daemon, "rusk") == 0) onRuskRestarted();
    if (strcasecmp(daemon, "plov") == 0) onMonitorRestarted();
}

void FailoverMgr::onTorkRestarted() {
    QEL_LOG(Severity::Info, "tork was restarted");
    const auto steadyRole = holdRole();
    if (role == qel::SPARE) setTORKRole(TORK_SPARE);
    if (role == qel::MAIN && setTORKRole(TORK_BECOMING_MAIN) != 0) forceFailover();
    if (role != qel::MAIN) return;  // Also after that failover.

    const bool csbReachable = anyCSBOn && !(isCSBCurrentlyOff(0, qel::NO) && isCSBCurrentlyOff(1, qel::NO));
    if (csbReachable && pI2Net->haSramUp() == 0) bothCSBsAreOff(qel::NO);
    setTORKRole(TORK_MAIN);

    if (!failoverEnabled) return;
    reportClockOverride(qel::NO, retryWhileUnavailable("polling tork to set clock to automatic override ...",
                                                       [this] { return setClockOverride(qel::NO); }));
}

void FailoverMgr::onRuskRestarted() {
    QEL_LOG(Severity::Info, "rusk was restarted");
    const auto steadyRole = holdRole();
    if (role == qel::UNKNOWN_ROLE) return;

    RuskFailoverProxy().setRole(role);
    if (hasOrTakesMainRole(role)) {
        pFOConfig->configureLogicalIPinterface();
    } else {
        pFOConfig->removeLogicalIPinterface();
    }
}

// The environment monitor tells only the changes that it sees, so a board that came on or went off
// while it was away is never told: a CSB would stay off for the main, and its RAM out of step for good.
// One that went off and on again meanwhile is on in the record as on the board, but its RAM lost what
// it held; the set-up that a CSB's power-on runs brings that back, and leaves a RAM in step alone. The
// spare follows the main's record of the boards.
void FailoverMgr::onMonitorRestarted() {
    QEL_LOG(Severity::Info, "plov was restarted");
    const auto steadyRole = holdRole();
    if (!hasOrTakesMainRole(role)) return;
    getBrdPwrStates();
    if (anyCSBOn) pHASram->initSram(qel::NO);
}

// The spare answers only while it is fit, so that a main without I2 can tell whether it may fail over.
void FailoverMgr::onHeartbeat() {
    QEL_LOG(Severity::Debug, "[TORK] Got SC Heartbeat INTR Event");
    FMHeartbeat::postHeartbeatINTR();
    if (role != qel::SPARE) return;

    // With I2 up, the main's requests for the status keep this fresh.
    if (!isI2NetPathFunctioning()) {
        if (const std::optional<bool> locked = askPhaseLock()) recordPhaseLock(*locked);
    }
    if (!anyFODisablingFaults()) FMHeartbeat::generateHeartbeatINTR();
}

void FailoverMgr::onMonitorEvent(int code, const char* text) {
    switch (code) {
        case PLOV_EVENT_BOARD_POWER_ON:
            QEL_LOG(Severity::Debug, "received PLOV_EVENT_BOARD_POWER_ON event");
            onBoardPowerEvent(text, qel::ON);
            break;
        case PLOV_EVENT_BOARD_POWER_OFF:
            QEL_LOG(Severity::Debug, "received PLOV_EVENT_BOARD_POWER_OFF event");
            onBoardPowerEvent(text, qel::OFF);
            break;
        case PLOV_EVENT_POWER_OFF_BOARD:
            QEL_LOG(Severity::Debug, "received PLOV_EVENT_POWER_OFF_BOARD event");
            break;
        default: break;
    }
}

void FailoverMgr::onBoardPowerEvent(const char* text, qel::OnOff state) {
    if (text == nullptr) return;
    QELComponent board;
    board.initComponent(firstWord(text).c_str());

    if (board.type == QELComponent::EXPANDER || board.type == QELComponent::CSB) {
        recordPowerEvent(board, state);
    } else {
        QEL_LOG(Severity::Debug, "Unrecognized event text was received from PLOV - %1$s", text);
    }
}
