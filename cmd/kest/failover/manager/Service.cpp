// Door service 1: failover control and status.

#include <libKEST/Services.h>
#include <libQOZ/Log.h>

#include "base/Globals.h"
#include "base/ServiceReply.h"
#include "failover/FailoverMgr.h"
#include "failover/rules/Faults.h"
#include "rpc/PeerClient.h"
#include "services/FOHASram.h"

namespace {

using namespace fmshare;

constexpr const char* UNKNOWN_VERSION = "UNKNOWN";

// Each `put` appends one item to the reply.

template <qel::DoorNumber Number>
void put(Number number) {
    DoorService::setReturn(number);
}

void put(const std::string& text) { DoorService::setStringReturn(text.c_str()); }

template <class Container>
void putList(const Container& items);

template <class... Items>
void putEach(const Items&... items) {
    (put(items), ...);
}

void put(const XNetIfType& interface) { putEach(interface.name, interface.status); }
void put(const FODiskStatusEntry& disk) { putEach(disk.device, disk.threshold, disk.available); }
void put(const FOCBusStatusEntry& path) { putEach(path.name, path.result); }
void put(const FOHASRAMStatusEntry& sram) { putEach(sram.name, sram.result, sram.code); }

void put(const MANCommunityEntry& community) {
    constexpr unsigned RECORD_SIZE = sizeof(MANIfEntry);
    putEach(std::string(community.name), community.groupStatus, static_cast<int>(community.ifEntries.size()),
            RECORD_SIZE);
    for (const MANIfEntry& interface : community.ifEntries)
        DoorService::setVoidReturn(&interface, RECORD_SIZE);
}

void put(const FOSCStatusEntry& controller) {
    putEach(controller.name, controller.role, controller.clockResult);
    putList(*controller.disks);
    putEach(controller.memory->threshold, controller.memory->available);
    putList(*controller.communities);
    put(controller.i2NetResult);
    putList(*controller.consoleBus);
    put(controller.daemonState);
}

template <class Container>
void putList(const Container& items) {
    put(static_cast<unsigned>(items.size()));
    for (const auto& item : items) put(item);
}

// The list is sent even if it could not be filled, so that the status word is where the client expects it.
template <class Item>
int replyList(const char* object, const FailoverMgr& manager,
              int (FailoverMgr::*fill)(std::list<Item>&) const) {
    std::list<Item> items;
    const int rc =
        qel::reportingAllocationFailure(object, MEM_ALLOC_FAILED, [&] { return (manager.*fill)(items); });
    if (rc != 0) items.clear();
    putList(items);
    return rc;
}

int injectRequestedFault(FailoverMgr& manager) {
    TestType test{};
    qel::YesNo inject{};
    if (const int rc = DoorService::getParam(test)) return rc;
    if (const int rc = DoorService::getParam(inject)) return rc;
    return manager.injectFault(test, inject);
}

}  // namespace

void FailoverMgr::methodDispatch() {
    using namespace FailoverMethod;
    const auto reply = [this](Outcome outcome) { sendReply(*this, outcome); };

    switch (getMethodID()) {
        case GetRole: put(getRole()); return reply(0);
        case ActivateFailover: return reply(activateFailover());
        case DeactivateFailover: return reply(deactivateAsMain());
        case GetFailoverState: return reply(putFailoverState());
        case ForceFailover: return reply(role == qel::MAIN ? Outcome(forceFailover()) : CLI_NOT_READY);
        case GetFODisablingFaultList:
            return reply(replyList("faultList", *this, &FailoverMgr::getFODisablingFaultList));
        case GetXNetIfList: return reply(replyList("xNetIfList", *this, &FailoverMgr::getXNetIfList));
        case GetQELVersions: return reply(putVersions());
        case GetFOStatus:
            if (const std::optional<int> rc = putFOStatus()) return reply(*rc);
            break;  // Cut short after its first word, with no status word.

        // The replies to these have no status word.
        case RecvEvent: put(recvEvent()); break;
        case InjectFault: put(injectRequestedFault(*this)); break;
        default: break;
    }
    doorReturn();
}

Outcome FailoverMgr::deactivateAsMain() {
    if (role != qel::MAIN) return CLI_NOT_READY;

    const auto steadyRole = holdRole();  // A failover may have come first.
    return role == qel::MAIN ? Outcome(deactivateFailover()) : CLI_NOT_READY;
}

// For a moment after the last disabling fault has gone, propagation is still off here or the spare has
// yet to find itself fit. Failover is not reported as enabled before both have caught up.
int FailoverMgr::putFailoverState() {
    bool activated = false;
    const int rc = isFailoverActivated(activated);
    const SystemStatusType spare = remoteStatus.get();
    const bool spareAgrees = role != qel::MAIN || (spare.failoverActivationState && spare.failoverOpState);
    putEach(qel::yesIf(activated), qel::yesIf(!anyFODisablingFaults() && failoverEnabled && spareAgrees));
    return rc;
}

int FailoverMgr::putVersions() {
    if (const int rc = setStringReturn(qelVersion.c_str())) {
        setStringReturn(UNKNOWN_VERSION);
        setStringReturn(UNKNOWN_VERSION);
        return rc;
    }
    return setStringReturn(PeerClient(config).qelVersion().value_or(UNKNOWN_VERSION).c_str());
}

std::optional<int> FailoverMgr::putFOStatus() {
    put(qel::yesIf(faultEvidence().spare().clocksPhaseLocked == 1));

    std::list<FOSCStatusEntry>* collected = nullptr;
    collectFOStatus(collected);
    const std::unique_ptr<std::list<FOSCStatusEntry>, decltype(&releaseFOStatus)> controllers(
        collected, releaseFOStatus);
    if (!controllers) return MEM_ALLOC_FAILED;

    using SRAMs = std::list<FOHASRAMStatusEntry>;
    const std::optional<SRAMs> srams = qel::reportingAllocationFailure(
        "foSRAMStatus", std::optional<SRAMs>(),
        [] {
            SRAMs filled;
            pHASram->getSRAMStatus(filled);
            return std::optional(std::move(filled));
        },
        Severity::Warning);
    if (!srams) return std::nullopt;
    putList(*srams);

    return qel::reportingAllocationFailure(
        "scStatus", MEM_ALLOC_FAILED,
        [&] {
            putList(*controllers);
            return 0;
        },
        Severity::Warning);
}
