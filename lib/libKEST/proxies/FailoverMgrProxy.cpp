#include <memory>

#include <libKEST/FailoverMgrProxy.h>
#include <libKEST/Services.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>
#include <libRUSK/CommunityReader.h>

#include "ServiceCall.h"

using namespace fmshare;
using qel::ServiceCall;

namespace {

constexpr qel::Retries PATIENTLY{.count = 4, .delay = timespec{0, 500'000'000}, .factor = 10};

void readCommunities(ServiceCall& call, std::vector<MANCommunityEntry>& communities) {
    int count = 0;
    call.check(
        [&] { return qel::reportProxyCall("getReturn(numListEntries)", DoorClient::getReturn(count)); });
    call.readRecords(count, communities, [&](MANCommunityEntry& community) {
        std::string name;
        call.read(name).check([&] { return qel::readCommunityState(community, "getReturn(numIFEntries)"); });
        community.setName(name);
    });
}

void readController(ServiceCall& call, FOSCStatusEntry& entry) {
    call.read(entry.name, entry.role, entry.clockResult);
    call.readList(*entry.disks, [&](auto& disk) { call.read(disk.device, disk.threshold, disk.available); });
    call.read(entry.memory->threshold, entry.memory->available);
    readCommunities(call, *entry.communities);
    call.read(entry.i2NetResult);
    call.readList(*entry.consoleBus, [&](auto& path) { call.read(path.name, path.result); });
    call.read(entry.daemonState);
}

struct ReleaseEntry {
    void operator()(FOSCStatusEntry* entry) const {
        releaseContainers(*entry);
        delete entry;
    }
};

// Null when memory has run out.
std::unique_ptr<FOSCStatusEntry, ReleaseEntry> newController() {
    FOSCStatusEntry parts("", qel::UNKNOWN_ROLE, NOT_TESTED, nullptr, nullptr, nullptr, NOT_TESTED, nullptr,
                          NOT_TESTED);
    FOSCStatusEntry* entry = nullptr;
    if (allocateFOStatus(parts.disks, parts.memory, parts.communities, parts.consoleBus, entry) == 0) {
        std::swap(*entry, parts);
    }
    releaseContainers(parts);
    return std::unique_ptr<FOSCStatusEntry, ReleaseEntry>(entry);
}

void readControllers(ServiceCall& call, std::list<FOSCStatusEntry>& controllers) {
    unsigned count = 0;
    call.read(count);
    for (unsigned i = 0; i < count && call.ok(); ++i) {
        auto entry = newController();
        if (!call.check([&] { return entry ? 0 : MEM_ALLOC_FAILED; }).ok()) return;
        readController(call, *entry);
        if (!call.ok()) return;
        controllers.push_back(*entry);
        delete entry.release();  // Its containers live on in the copy.
    }
}

int allocateSramList(std::list<FOHASRAMStatusEntry>*& srams) {
    const auto allocate = [] { return new std::list<FOHASRAMStatusEntry>; };
    srams = qel::reportingAllocationFailure("foSRAMStatus", nullptr, allocate, Severity::Warning);
    return srams != nullptr ? 0 : MEM_ALLOC_FAILED;
}

}  // namespace

FailoverMgrProxy::FailoverMgrProxy(const char* door) {
    if (qel::bindService(*this, door, KestObject::Failover) != 0) throw -DOORCLIENTINIT_FAILED;
}

QELCLIErrCode FailoverMgrProxy::getRole(qel::RoleType& role, int& extCode) {
    return ServiceCall(*this, PATIENTLY, FailoverMethod::GetRole).read(role).status(extCode);
}

QELCLIErrCode FailoverMgrProxy::activateFailover(int& extCode) {
    return ServiceCall(*this, PATIENTLY, FailoverMethod::ActivateFailover).status(extCode);
}

QELCLIErrCode FailoverMgrProxy::deactivateFailover(int& extCode) {
    return ServiceCall(*this, PATIENTLY, FailoverMethod::DeactivateFailover).status(extCode);
}

QELCLIErrCode FailoverMgrProxy::forceFailover(int& extCode) {
    return ServiceCall(*this, PATIENTLY, FailoverMethod::ForceFailover).status(extCode);
}

QELCLIErrCode FailoverMgrProxy::getFailoverState(qel::YesNo& activated, qel::YesNo& enabled, int& extCode) {
    ServiceCall call(*this, PATIENTLY, FailoverMethod::GetFailoverState);
    return call.read(activated, enabled).status(extCode);
}

QELCLIErrCode FailoverMgrProxy::getFODisablingFaultList(std::list<FOFaultType>& faults, int& extCode) {
    ServiceCall call(*this, PATIENTLY, FailoverMethod::GetFODisablingFaultList);
    return call.readList(faults, [&](FOFaultType& fault) { call.read(fault); }).status(extCode);
}

QELCLIErrCode FailoverMgrProxy::getXNetIfList(std::list<XNetIfType>& interfaces, int& extCode) {
    ServiceCall call(*this, PATIENTLY, FailoverMethod::GetXNetIfList);
    call.readList(interfaces, [&](XNetIfType& interface) { call.read(interface.name, interface.status); });
    return call.status(extCode);
}

int FailoverMgrProxy::injectFault(TestType test, qel::YesNo inject) {
    return ServiceCall(*this, PATIENTLY, FailoverMethod::InjectFault, test, inject).error();
}

QELCLIErrCode FailoverMgrProxy::getQELVersions(QELVersions& versions, int& extCode) {
    ServiceCall call(*this, PATIENTLY, FailoverMethod::GetQELVersions);
    return call.read(versions.local, versions.remote).status(extCode);
}

QELCLIErrCode FailoverMgrProxy::getFOStatus(std::list<FOSCStatusEntry>*& controllers, qel::YesNo& phaseLocked,
                                            std::list<FOHASRAMStatusEntry>*& srams, int& extCode) {
    extCode = 0;
    controllers = nullptr;
    return qel::reportingAllocationFailure("foStatus", getQELCLIErrCode(MEM_ALLOC_FAILED), [&] {
        controllers = new std::list<FOSCStatusEntry>;
        ServiceCall call(*this, PATIENTLY, FailoverMethod::GetFOStatus);
        call.read(phaseLocked).check([&] { return allocateSramList(srams); });
        if (!call.ok()) return call.status();

        call.readList(*srams, [&](auto& sram) { call.read(sram.name, sram.result, sram.code); });
        readControllers(call, *controllers);
        return call.status(extCode);
    });
}
