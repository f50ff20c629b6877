// What the health tests have found, and the faults that follow from it.

#include <sstream>

#include <libQOZ/Log.h>

#include "failover/FailoverMgr.h"
#include "failover/rules/Faults.h"

namespace {

// The setters built on this report 0 in every case, so their int result carries no news of the
// stored value.
template <class Value>
int store(Guarded<Value>& member, const Value& value) {
    member.set(value);
    return 0;
}

// The caller's value is replaced as a whole; nothing that it held before is merged or kept.
template <class Value>
int load(const Guarded<Value>& member, Value& value) {
    value = member.get();
    return 0;
}

}  // namespace

// The record hands back a name only if the stored result changed, so a test that repeats its last
// result is posted without a log line.
int FailoverMgr::postTestResult(fmshare::TestType type, fmshare::TestStatusType status) {
    if (const char* changedTest = local.update([&](LocalHealth& own) { return own.record(type, status); })) {
        QEL_LOG(Severity::Notice, FM_TEST_STATE_CHANGE, changedTest, (std::ostringstream() << status).str());
    }
    return 0;
}

// Anything but YES is stored as 0, which the rules count both as a triggering and as a disabling
// fault.
int FailoverMgr::allQELDaemonsRunning(qel::YesNo running) {
    local.update([&](LocalHealth& own) { own.status.allQELDaemonsRunning = running == qel::YES; });
    return 0;
}

// Each call takes its own copies, so two questions asked in a row may be answered from different
// states.
FaultEvidence FailoverMgr::faultEvidence() const {
    return {.role = role,
            .own = local.get(),
            .peer = remoteStatus.get(),
            .peerUp = remoteSCUp,
            .anyCSBOn = anyCSBOn};
}

bool FailoverMgr::anyFOTriggeringFaults() const { return !triggeringFaults(faultEvidence()).empty(); }

int FailoverMgr::getFOTriggeringFaultList(FaultList& faults) const {
    faults = triggeringFaults(faultEvidence());
    return 0;
}

// This can be true while the list of disabling faults is empty. A spare whose one failing is an
// unlocked clock is unfit here, yet its list leaves the phase lock out.
bool FailoverMgr::anyFODisablingFaults() const {
    const FaultEvidence evidence = faultEvidence();
    // The message only explains an unlocked clock. It does not decide the answer, and it is logged
    // on each call for as long as the condition lasts.
    if (phaseLockIsImpossible(evidence))
        QEL_LOG(Severity::Err, CLOCK_PHASE_LOCK_IMPOSSIBLE_WITH_FREQ_SYTH_DEVICE);
    return spareIsUnfit(evidence);
}

int FailoverMgr::getFODisablingFaultList(FaultList& faults) const {
    faults = disablingFaults(faultEvidence());
    return 0;
}

// UNKNOWN stands for an empty list, which a controller that is neither MAIN nor SPARE also gets.
std::string FailoverMgr::describeDisablingFaults() const {
    return describe(disablingFaults(faultEvidence()), ", ", "UNKNOWN");
}

int FailoverMgr::setMANCommunityVector(const std::vector<MANCommunityEntry>& communities) {
    return store(manCommunityVector, communities);
}

int FailoverMgr::getMANCommunityVector(std::vector<MANCommunityEntry>& communities) const {
    return load(manCommunityVector, communities);
}

int FailoverMgr::setXNetIfList(const std::list<fmshare::XNetIfType>& interfaces) {
    return store(xNetIfList, interfaces);
}

int FailoverMgr::getXNetIfList(std::list<fmshare::XNetIfType>& interfaces) const {
    return load(xNetIfList, interfaces);
}

int FailoverMgr::setDiskStatusList(const std::list<fmshare::FODiskStatusEntry>& disks) {
    return store(diskStatusList, disks);
}

int FailoverMgr::getDiskStatusList(std::list<fmshare::FODiskStatusEntry>& disks) const {
    return load(diskStatusList, disks);
}

int FailoverMgr::setCBusStatusList(const std::list<fmshare::FOCBusStatusEntry>& paths) {
    return store(cBusStatusList, paths);
}

int FailoverMgr::getCBusStatusList(std::list<fmshare::FOCBusStatusEntry>& paths) const {
    return load(cBusStatusList, paths);
}

int FailoverMgr::setMemoryStatus(const fmshare::FOMemoryStatusEntry& memory) {
    return store(memoryStatus, memory);
}

int FailoverMgr::getMemoryStatus(fmshare::FOMemoryStatusEntry& memory) const {
    return load(memoryStatus, memory);
}
