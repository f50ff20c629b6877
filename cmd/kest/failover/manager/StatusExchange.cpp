// The status words that the controllers ask of each other, and how the spare follows the main's.

#include <cstdlib>
#include <ctime>

#include <libQOZ/Log.h>

#include "failover/manager/Members.h"
#include "failover/rules/ClockFollowing.h"
#include "rpc/PeerClient.h"

int FailoverMgr::getLocalSystemStatus(SystemStatusType& status) {
    QEL_LOG(Severity::Debug, "^^^^^ Servicing health status request");
    const qel::RoleType ownRole = role;
    refreshOwnClock();
    if (ownRole == qel::SPARE) recordPhaseLock(askPhaseLock().value_or(false));

    const LocalHealth own = local.get();
    status = own.status;
    status.boardPowerMask = boardPower.bits();
    status.failoverOpState = !anyFODisablingFaults();
    status.rtcSeconds = static_cast<std::int32_t>(std::time(nullptr));
    if (ownRole == qel::MAIN) {
        status.localClockTest = own.localClockTestResult;
        status.remoteClockTest = own.remoteClockTestResult;
    } else if (ownRole != qel::SPARE) {
        // Start-up may not have set the word yet, and a spare that follows a wrong 0 drops its files.
        status.failoverActivationState = getFailoverActivationState();
    }
    QEL_LOG(Severity::Debug, "^^^^^ Finished servicing health status resquest");
    return 0;
}

void FailoverMgr::refreshOwnClock() {
    qel::ClockDevice device = qel::CLOCK_UNKNOWN;
    double megahertz = 0;
    const int rc = proxies->localSCProxy.getLocalSysClockFreq(device, megahertz);
    if (rc == LOCK_TIMEOUT) return;
    if (rc != 0) {
        // A reply cut short may have given the device and not the frequency.
        QEL_LOG(Severity::Err, ERROR_GETTING_SYS_CLOCK_FREQ, rc);
        device = qel::CLOCK_UNKNOWN;
        megahertz = 0;
    }

    local.update([&](LocalHealth& own) {
        own.status.clockDevice = device;
        own.status.clockFrequency = static_cast<unsigned>(megahertz * SystemStatusType::KHZ_PER_MHZ);
    });
}

std::optional<bool> FailoverMgr::askPhaseLock() {
    qel::YesNo locked = qel::NO;
    if (const int rc = proxies->localSCProxy.isClockPhaseLocked(locked)) {
        QEL_LOG(Severity::Notice, KEST_ERROR_GETTING_CLOCK_PHASE_LOCK, rc);
        return std::nullopt;
    }
    return locked == qel::YES;
}

void FailoverMgr::recordPhaseLock(bool locked) {
    local.update([&](LocalHealth& own) { own.status.clocksPhaseLocked = locked; });
}

// Silent: the questions of the status requests and of the heartbeat say when tork does not answer.
void FailoverMgr::refreshPhaseLock() {
    if (role != qel::SPARE) return;
    qel::YesNo locked = qel::NO;
    if (proxies->localSCProxy.isClockPhaseLocked(locked) == 0) recordPhaseLock(locked == qel::YES);
}

int FailoverMgr::getRemoteSystemStatus(SystemStatusType& status) {
    const unsigned epochOfRequest = epoch;
    const std::optional<SystemStatusType> fetched = fetchRemoteStatus();
    if (!fetched) return -1;

    status = *fetched;
    epochOfLastFetch = epochOfRequest;
    return 0;
}

std::optional<SystemStatusType> FailoverMgr::fetchRemoteStatus() const {
    PeerClient peer(config);
    if (!peer) {
        QEL_LOG(Severity::Info, "getRemoteSystemStatus(): clnt_create_timed() failed");
        return std::nullopt;
    }
    const std::optional<SysStatusRPCType> words = peer.systemStatus();
    if (!words) {
        QEL_LOG(Severity::Info, "getRemoteSystemStatus(): systemstatusproc_1() failed");
        return std::nullopt;
    }
    return fromRPC(*words);
}

int FailoverMgr::setRemoteSystemStatus(const SystemStatusType& status, bool remoteUp) {
    const auto steadyRole = holdRole();
    if (role == qel::MAIN) noteSpareState(remoteUp);
    if (!remoteUp) statusOfAnAnsweringMain.set(std::nullopt);
    if (epochOfLastFetch == epoch) acceptRemoteStatus(status);
    return 0;
}

// Failover is enabled anew, as after a start, once a fit peer has been heard from.
void FailoverMgr::forgetPeer() {
    ++epoch;
    remoteStatus.set(initialSystemStatus);
    failoverEnabled = false;
}

void FailoverMgr::noteSpareState(bool up) {
    if (remoteSCUp.exchange(up) == up) return;

    QEL_LOG(Severity::Notice, SPARE_SC_STATE_CHANGE, up ? "UP" : "DOWN");
    if (std::getenv("QEL_7315062") != nullptr) resumeOrStart(threads->pciBridge);
}

void FailoverMgr::acceptRemoteStatus(const SystemStatusType& status) {
    remoteStatus.set(status);
    if (role == qel::SPARE && isI2NetPathFunctioning()) followMain(status);

    const bool activated = local.get().status.failoverActivationState != 0;
    if (role == qel::MAIN && (status.failoverActivationState != 0) != activated) {
        setSpareFOActivationState(qel::onIf(activated));
    }
}

void FailoverMgr::followMain(const SystemStatusType& mainStatus) {
    syncUpBrdPwrStatesWithMain();
    if ((mainStatus.failoverActivationState != 0) != getFailoverActivationState())
        followActivation(mainStatus);

    local.update([&](LocalHealth& own) {
        own.localClockTestResult = static_cast<fmshare::TestStatusType>(mainStatus.remoteClockTest);
        own.remoteClockTestResult = static_cast<fmshare::TestStatusType>(mainStatus.localClockTest);
    });
    followSystemClock(mainStatus);

    const long timeOfDay = mainStatus.rtcSeconds;
    if (timeOfDay == 0) return;
    if (const int rc = proxies->localSCProxy.torkstime(&timeOfDay))
        QEL_LOG(Severity::Err, ERROR_SETTING_RTC, rc);
}

void FailoverMgr::followActivation(const SystemStatusType& mainStatus) {
    if (mainStatus.failoverActivationState != 0) {
        activateFailover();
    } else {
        deactivateFailover();
    }
}

void FailoverMgr::followSystemClock(const SystemStatusType& mainStatus) {
    qel::ClockDevice device = qel::CLOCK_UNKNOWN;
    double megahertz = 0;
    if (const int rc = proxies->localSCProxy.getLocalSysClockFreq(device, megahertz)) {
        QEL_LOG(Severity::Err, ERROR_GETTING_SYS_CLOCK_FREQ, rc);
        return;
    }

    const std::optional<ClockSetting> wanted =
        clockToFollow(mainStatus, {static_cast<unsigned>(device), megahertz});
    if (!wanted) return;

    device = static_cast<qel::ClockDevice>(wanted->device);
    if (const int rc = proxies->localSCProxy.setLocalSysClockFreq(device, wanted->megahertz)) {
        QEL_LOG(Severity::Err, ERROR_SETTING_SYS_CLOCK_FREQ, rc);
    } else if (!askPhaseLock().value_or(true)) {
        QEL_LOG(Severity::Err, SC_SYS_CLOCKS_NOT_PHASE_LOCKED);
    }
}
