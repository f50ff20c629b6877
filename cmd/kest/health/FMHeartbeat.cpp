#include "health/FMHeartbeat.h"

#include <mutex>

#include <libQOZ/Log.h>
#include <platform/os/Clock.h>
#include <platform/proxies/DevPresentProxy.h>
#include <platform/proxies/PciCommProxy.h>

#include "base/Globals.h"
#include "base/KESTConfig.h"

namespace {

constexpr unsigned INTERVALS_TO_WAIT = 3;
constexpr std::chrono::seconds TIME_TO_ANSWER(2);

PciCommProxy vorbInternalRegisters() { return {TorkObject::Vorb, TORK_DOOR}; }

// It is tork's view that decides how the peer's heartbeat arrives.
int getTorkRole(qel::RoleType& role) {
    return DevPresentProxy(TorkObject::DevicePresence, TORK_DOOR).getRole(role);
}

}  // namespace

void FMHeartbeat::threadFunction() {
    generateHeartbeatINTR();
    qel::sleepFor(std::chrono::seconds(pKESTCfg->getHeartbeatInterval()));
}

int FMHeartbeat::generateHeartbeatINTR() {
    QEL_LOG(Severity::Debug, ">>>>>Generating SC Heartbeat INTR<<<<<");
    const int rc = vorbInternalRegisters().setInt(Vorb::HeartbeatOut, Vorb::RaiseHeartbeat);
    if (rc != 0) QEL_LOG(Severity::Err, ERROR_GENERATING_SCINT_HEARTBEAT_INTR, rc);
    return rc;
}

int FMHeartbeat::postHeartbeatINTR() {
    receivedHBINTR = true;
    return 0;
}

int FMHeartbeat::clearRemoteSCHeartbeatINTR() {
    qel::RoleType role = qel::UNKNOWN_ROLE;
    if (const int rc = getTorkRole(role)) return rc;

    if (role == qel::SPARE) {
        QEL_LOG(Severity::Debug, "[SPARE] Clearing SC Heartbeat INTR");
        receivedHBINTR = false;
        return 0;
    }
    QEL_LOG(Severity::Debug, "[MAIN] Clearing SC Heartbeat INTR");
    const int rc = vorbInternalRegisters().setBit(Vorb::InterruptStatus, Vorb::HeartbeatBit);
    if (rc != 0) QEL_LOG(Severity::Err, ERROR_CLEARING_SCINT_BIT, rc);
    return rc;
}

int FMHeartbeat::remoteSCHeartbeatINTRDetected(bool& seen) {
    qel::RoleType role = qel::UNKNOWN_ROLE;
    if (const int rc = getTorkRole(role)) return rc;

    if (role == qel::SPARE) {
        QEL_LOG(Severity::Debug, "[SPARE] --- Looking for SC Heartbeat INTR");
        seen = receivedHBINTR;
        return 0;
    }
    QEL_LOG(Severity::Debug, "[MAIN] --- Looking for SC Heartbeat INTR");
    unsigned status = 0;
    if (const int rc = vorbInternalRegisters().getInt(Vorb::InterruptStatus, status)) {
        QEL_LOG(Severity::Err, ERROR_READING_VORB_INT_STATUS_REG, rc);
        return rc;
    }
    if ((status & Vorb::HeartbeatArrived) != 0) {
        QEL_LOG(Severity::Debug, "[MAIN] +++ Got SC Heartbeat INTR");
        seen = true;
    }
    return 0;
}

int FMHeartbeat::pollForRemoteSCHeartbeatINTR(bool& seen, qel::YesNo announce) {
    if (const int rc = clearRemoteSCHeartbeatINTR()) return rc;

    const unsigned seconds = INTERVALS_TO_WAIT * pKESTCfg->getHeartbeatInterval();
    if (announce == qel::YES) QEL_LOG(Severity::Notice, CHECKING_FOR_SC_HEARTBEAT_INTERRUPTS, seconds);

    int rc = 0;
    bool found = false;
    for (unsigned waited = 0; waited < seconds && !found; ++waited) {
        qel::sleepFor(std::chrono::seconds(1));
        rc = remoteSCHeartbeatINTRDetected(found);
    }
    if (rc == 0) seen = found;
    return rc;
}

bool FMHeartbeat::spareAnswers() {
    // Each probe clears the bit that the other would read.
    static std::mutex oneProbe;
    const std::scoped_lock probing(oneProbe);
    const int cleared = clearRemoteSCHeartbeatINTR();
    const int raised = generateHeartbeatINTR();
    if (cleared != 0 || raised != 0) return false;

    qel::sleepFor(TIME_TO_ANSWER);
    bool seen = false;
    return remoteSCHeartbeatINTRDetected(seen) == 0 && seen;
}
