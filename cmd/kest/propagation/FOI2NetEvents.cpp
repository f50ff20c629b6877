/*
 * Turns changes of the network, the HA-SRAM and the failover activation into actions on
 * propagation. Each handler compares the event with the state recorded last and returns early if
 * nothing has changed. Losing the network or the activation leaves a marker file which says that
 * the data may be stale. On the way back a main synchronises with its peer before it removes the
 * marker, while a spare merely removes it.
 */
#include <libQOZ/Log.h>

#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "base/Role.h"
#include "failover/FOConfig.h"
#include "failover/FailoverMgr.h"
#include "propagation/FOI2Net.h"
#include "propagation/Propagator.h"
#include "services/FOHASram.h"

// What a change of the I2 network, of the HA-SRAM or of the activation means for propagation.

namespace {

qel::RoleType configuredRole() { return pFOConfig->getRole(); }

void syncWithHASram(const propagation::FileProp& entry, qel::YesNo restore) {
    const int rc = pHASram->syncHASramFile(entry.hasramKey, entry.srcFile.c_str(), restore);
    // An invalid block type passes without a warning. Other failures are logged, and the caller
    // goes on with the next file.
    if (rc != 0 && rc != INVALID_HASRAM_BLOCK_TYPE) {
        QEL_LOG(Severity::Warning, KEST_HASRAM_RETRIEVE_FAILED, entry.srcFile);
    }
}

}  // namespace

void FOI2Net::syncHASramFiles(qel::YesNo restore) {
    // With the link up nothing is copied to or from the HA-SRAM here, in either direction.
    if (propagator->transfers.linkUp()) return;
    for (const FPropListType type : propagation::ALL_LISTS) {
        if (propagator->lists[type].empty()) QEL_LOG(Severity::Debug, FPLIST_IS_EMPTY);
        for (const propagation::FileProp& entry : propagator->lists[type].entries()) {
            if (entry.hasHASramKey()) syncWithHASram(entry, restore);
        }
    }
}

std::vector<std::string> FOI2Net::keyedFiles(int key) {
    // Several files may share a key. A file with more than one matching entry is returned once for
    // each, as duplicates are not removed.
    std::vector<std::string> files;
    for (const FPropListType type : propagation::ALL_LISTS) {
        for (const propagation::FileProp& entry : propagator->lists[type].entries()) {
            if (entry.hasHASramKey() && entry.hasramKey == key) files.push_back(entry.srcFile);
        }
    }
    return files;
}

int FOI2Net::i2NetUp() {
    QEL_LOG(Severity::Debug, "++ i2NetUp() ++");
    // setLinkUp() gives the state before the call, so a repeated report ends here and does not
    // synchronise again.
    if (propagator->transfers.setLinkUp(true)) {
        QEL_LOG(Severity::Info, "Previous I2Net state was TRUE");
        return 0;
    }

    // A spare has no comparison to make: it is the main that pulls and pushes in syncFiles().
    if (configuredRole() == qel::SPARE) clearStaleMarker();
    if (configuredRole() != qel::MAIN || !FailoverMgr::getFailoverActivationState()) return 0;
    // The synchronisation may have replaced local files by newer ones of the peer, so the
    // configuration is initialised again before the role is asked below.
    if (catchUpIfStale()) pFOConfig->init(qel::MAIN);

    // An activation while the network was down has left it off. The role is asked again: catching up is slow.
    if (pFMgr->isFailoverEnabled() && configuredRole() == qel::MAIN) startFP();
    return 0;
}

int FOI2Net::i2NetDown() {
    QEL_LOG(Severity::Debug, "++ i2NetDown() ++");
    if (!propagator->transfers.setLinkUp(false)) {
        QEL_LOG(Severity::Info, "Previous I2Net state was FALSE");
        return 0;
    }

    // Made in either role. Without the marker, catchUpIfStale() would later skip the
    // synchronisation.
    files.createQELDataFile();
    if (configuredRole() == qel::SPARE) discardWhatMainHasSent();
    return 0;
}

int FOI2Net::haSramUp() {
    QEL_LOG(Severity::Debug, "++ haSramUp() ++");
    const std::scoped_lock oneAtATime(hasramEventMutex);
    if (hasramState) {
        QEL_LOG(Severity::Info, "Previous HASRAM state was TRUE");
        return 0;
    }
    if (config.getLocalSCNum() >= qel::SC_COUNT) {
        QEL_LOG(Severity::Err, ERROR_GETTING_SC_NUMBER, config.getLocalSCNum());
        return ERROR_GETTING_SC_NUMBER;
    }

    if (hasOrTakesMainRole(pFMgr->getRole())) {
        // On failure hasramState stays false and the marker file stays in place, so the next
        // report tries again. That is why the state is set last.
        if (const int rc = pHASram->initSram(qel::YES)) return rc;
    }
    if (files.doesHASramFileExist()) files.removeHASramFile();
    hasramState = true;
    return 0;
}

int FOI2Net::haSramDown() {
    QEL_LOG(Severity::Debug, "In haSramDown");
    const std::scoped_lock oneAtATime(hasramEventMutex);
    if (hasramState.exchange(false)) {
        files.createHASramFile();
    } else {
        QEL_LOG(Severity::Info, "Previous HASRAM state was FALSE");
    }
    return 0;
}

int FOI2Net::failoverActivated() {
    QEL_LOG(Severity::Debug, "In failoverActivated");
    if (!noteActivationChange()) {
        QEL_LOG(Severity::Info, "Previous failover activation state was TRUE");
        return 0;
    }

    if (configuredRole() == qel::SPARE) clearStaleMarker();
    // With the network down propagation stays off, and i2NetUp() starts it once the link is back.
    if (configuredRole() == qel::MAIN && propagator->transfers.linkUp()) {
        // Comes before propagation is enabled, so that the peer's newer files are looked for
        // before the walks push again.
        catchUpIfStale();
        enablePropagation();
    }
    return 0;
}

int FOI2Net::failoverDeActivated() {
    QEL_LOG(Severity::Debug, "In failoverDeActivated");
    if (!noteActivationChange()) {
        QEL_LOG(Severity::Info, "Previous failover activation state was FALSE");
        return 0;
    }

    files.createQELDataFile();
    if (configuredRole() == qel::SPARE) discardWhatMainHasSent();
    if (configuredRole() == qel::MAIN) {
        disablePropagation();
    }
    return 0;
}

// False if the state is the one that was acted upon last.
bool FOI2Net::noteActivationChange() {
    // The state is asked for anew, not inferred from which handler was called.
    const bool activated = FailoverMgr::getFailoverActivationState();
    // exchange() stores the new state and gives the old one in a single step, so if two threads
    // report the same change, only one of them gets true.
    return prevFailoverState.exchange(activated) != activated;
}

bool FOI2Net::catchUpIfStale() {
    // False tells i2NetUp() that nothing was pulled and the configuration can stay as it is.
    if (!files.doesQELDataFileExist()) return false;
    syncFiles(qel::YES);
    // A loss of the network or a deactivation meanwhile has made the marker anew.
    if (propagator->transfers.linkUp() && FailoverMgr::getFailoverActivationState()) clearStaleMarker();
    return true;
}

void FOI2Net::clearStaleMarker() {
    if (files.doesQELDataFileExist()) files.removeQELDataFile();
}

// A spare that no longer hears of the main's changes must not take over with old checkpoints.
void FOI2Net::discardWhatMainHasSent() {
    files.cleanUpChkptDir();
    files.cleanUpTmpDir();
}
