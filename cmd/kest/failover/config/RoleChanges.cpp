/*
 * Moves this controller between the main and spare roles, at start-up and in a failover. The
 * routes differ in what they read and sync first, but all of them pass through scRoleConfig, which
 * tells wix, rusk and olm, and then record the role with setFOCRole. The routes to main first
 * reserve disk space that those to spare release again. In a failover that release comes right
 * before the last push, which needs the space.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>
#include <libRUSK/RuskFailoverProxy.h>
#include <platform/base/Files.h>
#include <platform/os/Clock.h>

#include "base/Globals.h"
#include "failover/FOConfig.h"
#include "failover/FailoverMgr.h"
#include "propagation/FOI2Net.h"
#include "services/FOChkpt.h"
#include "services/FOCmdSync.h"
#include "services/FOHASram.h"

namespace {

constexpr std::chrono::seconds SETTLING_TIME(2);

// Set aside on the disk of the daemon's files while this controller is MAIN. A push needs a work copy and an
// archive in the temporary directory, and on a disk that has filled up the failover's last push could not
// send what the services had acknowledged. Enough for the lists and the small files; a large one may still
// have to stay behind.
constexpr off_t LAST_PUSH_ROOM = off_t{8} << 20;

// A query that leaves the flag untouched counts as a link that is down.
bool isI2NetUp() {
    bool up = false;
    pI2Net->getI2NetState(up);
    return up;
}

// An activation marker that cannot be checked counts as deactivated, so nothing is propagated
// then.
bool canPropagate() { return FailoverMgr::getFailoverActivationState() && isI2NetUp(); }

void readPropagationLists() {
    pI2Net->readConfigFile(FOI2Net::SYSTEM_LIST);
    pI2Net->readConfigFile(FOI2Net::USER_LIST);
}

void readServiceLists() {
    pCmdSync->readConfFile();
    pChkpt->readChkptListFile();
}

}  // namespace

FOConfig::FOConfig()
    : olmSender(OLM_DOOR, EventObject::OlmReceiver), wixSender(WIX_DOOR, EventObject::WixReceiver) {}

FOConfig::~FOConfig() { unregisterForWuzEvents(); }

// A role other than BECOMING_MAIN or SPARE only starts pI2Net and gives 0. The start comes first
// because both role branches go on to use pI2Net.
int FOConfig::setRole(char /*sc*/, qel::RoleType role) {
    pI2Net->start();
    if (role == qel::BECOMING_MAIN) return startAsMain();
    return role == qel::SPARE ? startAsSpare() : 0;
}

int FOConfig::startAsMain() {
    keepRoomForLastPush();
    if (canPropagate()) {
        if (files.doesQELDataFileExist()) {
            catchUpWithPeer();
        } else {
            pI2Net->syncFiles(qel::NO);
        }
        pI2Net->enablePropagation();
    }
    const int configured = scRoleConfig(qel::YES);

    const int registered = wuzRequestor ? 0 : registerForWuzEvents();
    // Only a missing requestor ends the start here, before the role is set. If a registration
    // failed, the role still becomes MAIN and that code is returned ahead of the one from
    // scRoleConfig.
    if (!wuzRequestor) return registered;

    setFOCRole(qel::MAIN);
    QEL_LOG(Severity::Debug, "FOC is now MAIN...");
    return registered != 0 ? registered : configured;
}

int FOConfig::startAsSpare() {
    giveRoomToLastPush();
    if (!canPropagate()) {
        files.cleanUpTmpDir();
        files.cleanUpChkptDir();
    }
    unregisterForWuzEvents();
    const int rc = scRoleConfig(qel::NO);
    setFOCRole(qel::SPARE);
    QEL_LOG(Severity::Debug, "FOC is now SPARE...");
    return rc;
}

void FOConfig::failOver() {
    QEL_LOG(Severity::Debug, "In FOConfig::failOver");
    // The result is dropped on purpose of going on: a wix or rusk that refuses must not keep the
    // last push from running.
    scRoleConfig(qel::NO);
    // The role goes first: a change that a service acknowledged after the last push would be lost.
    setFOCRole(qel::SPARE);
    // Freed only now, so that nothing else can fill the space during the role change above.
    giveRoomToLastPush();
    pI2Net->pushLastChanges();
    QEL_LOG(Severity::Debug, "FOC is now Spare...");
    qel::sleepFor(SETTLING_TIME);
}

// The propagation lists are read before the sync and the service lists after it, so the services
// work from the files as the sync leaves them.
int FOConfig::takeOver() {
    QEL_LOG(Severity::Debug, "In FOConfig::takeOver");
    std::remove(files.getCmdSyncLocal().c_str());
    readPropagationLists();
    pHASram->initSram(qel::NO);

    // With I2 up, only a QEL data file calls for a sync. With I2 down, an existing HA-SRAM file is
    // used up in place of a sync: the first takeover removes it, and a second one that finds none
    // calls syncHASramFiles.
    if (isI2NetUp()) {
        if (files.doesQELDataFileExist()) catchUpWithPeer();
    } else if (files.doesHASramFileExist()) {
        files.removeHASramFile();
    } else {
        pI2Net->syncHASramFiles(qel::YES);
    }
    readServiceLists();
    return finishTakingRole();
}

int FOConfig::assumeMastership() {
    QEL_LOG(Severity::Debug, "In FOConfig::assumeMastership()");
    std::remove(files.getCmdSyncLocal().c_str());
    init(qel::MAIN);
    pHASram->initSram(qel::NO);

    // Unlike in takeOver, the HA-SRAM file is removed whether I2 is up or down, and no files are
    // fetched from the peer.
    if (files.doesHASramFileExist()) {
        files.removeHASramFile();
    } else if (!isI2NetUp()) {
        pI2Net->syncHASramFiles(qel::YES);
    }
    return finishTakingRole();
}

// The role becomes MAIN even if wix or rusk failed; the caller learns of that only from the
// result.
int FOConfig::finishTakingRole() {
    keepRoomForLastPush();
    const int rc = scRoleConfig(qel::YES);
    setFOCRole(qel::MAIN);
    if (rc == 0) QEL_LOG(Severity::Debug, "FOC is now Main...");
    return rc;
}

void FOConfig::keepRoomForLastPush() const {
    const qel::UniqueFd room(::open(files.getLastPushRoom().c_str(),
                                    O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    // posix_fallocate returns its error and does not set errno, hence the two sources. Repeating
    // the call on a file that already has its 8 MiB is harmless, and a failure is only logged,
    // since a main without the reserve is better than none.
    const int error = room ? ::posix_fallocate(room.get(), 0, LAST_PUSH_ROOM) : errno;
    if (error != 0) QEL_LOG(Severity::Debug, "No room set aside for the last push (errno = %d)", error);
}

void FOConfig::giveRoomToLastPush() const { ::unlink(files.getLastPushRoom().c_str()); }

void FOConfig::init(qel::RoleType role) {
    if (role != qel::MAIN) return;
    readPropagationLists();
    readServiceLists();
}

// A failed step does not stop the later ones, except that command sync is restarted only if wix
// accepted the role. An error from rusk outranks one from wix: rusk 0 and wix 5 give 5, rusk 3 and
// wix 5 give 3.
int FOConfig::scRoleConfig(qel::YesNo asMain) {
    QEL_LOG(Severity::Debug, "In FOConfig::scRoleConfig(%d)", asMain);
    RuskFailoverProxy rusk;
    int wixResult = 0;
    int ruskResult = 0;

    if (asMain == qel::YES) {
        QEL_LOG(Severity::Debug, "FOC is now configuring to be Main...");
        wixResult = sendWIXRole(foshare::BECOMING_MAIN);
        if (wixResult == 0) kestRestartCmdSync();
        ruskResult = rusk.setRole(qel::MAIN);
        configureLogicalIPinterface();
        notifyOLM(foshare::IS_MAIN, nullptr, true);
    } else {
        QEL_LOG(Severity::Debug, "FOC is now configuring to be Spare...");
        wixResult = sendWIXRole(foshare::IS_SPARE);
        pI2Net->disablePropagation();
        ruskResult = rusk.setRole(qel::SPARE);
        notifyOLM(foshare::IS_SPARE, nullptr, true);
        removeLogicalIPinterface();
    }
    return ruskResult != 0 ? ruskResult : wixResult;
}

void FOConfig::catchUpWithPeer() {
    // The data file goes only after the sync, so a daemon that stops in between finds it again at
    // the next start.
    pI2Net->syncFiles(qel::YES);
    files.removeQELDataFile();
}

// The result is that of the last registration; without memory there is no requestor.
int FOConfig::registerForWuzEvents() {
    wuzRequestor = qel::reportingAllocationFailure("wuzEventRequestor", nullptr, [] {
        return std::make_unique<QELEventRequestor>(WUZ_DOOR, EventObject::WuzRegistry, KEST_DOOR,
                                                   EventObject::KestReceiver);
    });
    if (!wuzRequestor) return MEM_ALLOC_FAILED;

    // A failure is logged and the remaining events are still registered, so an early one shows
    // only in the log if the last succeeds.
    const auto registerFor = [this](int code) {
        const int rc = wuzRequestor->registerForEvent(code);
        if (rc != 0) QEL_LOG(Severity::Warning, KEST_EVENT_REGISTRATION_FAILED, "wuz", rc);
        return rc;
    };
    int rc = registerFor(WUZ_EVENT_PLATFORM_CHANGED);
    for (int domain = 0; domain < qel::DOMAIN_COUNT; ++domain) {
        for (int kind = 0; kind < WUZ_DOMAIN_EVENT_KINDS; ++kind)
            rc = registerFor(wuzDomainEvent(domain, kind));
    }
    return rc;
}

// Dropping the requestor also makes the next startAsMain register afresh. Without one this does
// nothing.
void FOConfig::unregisterForWuzEvents() {
    if (wuzRequestor) wuzRequestor->unregisterForAllEvents();
    wuzRequestor.reset();
}
