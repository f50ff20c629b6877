// The detailed status of both controllers, for the administrator and for the peer.

#include <unistd.h>

#include <cstring>
#include <utility>

#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>
#include <platform/proxies/WIXProxy.h>

#include "failover/FailoverMgr.h"
#include "failover/status/StatusConversion.h"
#include "rpc/PeerClient.h"

namespace {

using fmshare::FOSCStatusEntry;

std::optional<std::string> hostName() {
    constexpr std::size_t MAX_LENGTH = 256;
    char name[MAX_LENGTH + 1] = {};
    if (gethostname(name, MAX_LENGTH) != 0) return std::nullopt;
    return name;
}

// Unlike a test's result, it is 1 when all is well and 0 when it is not.
fmshare::TestStatusType daemonStateWord() {
    bool isMain = false;
    qel::QELState state{};
    if (WIXProxy().getQELState(isMain, state) != 0) {
        QEL_LOG(Severity::Notice, "Could not retrieve status of QEL Daemons");
        return fmshare::NOT_TESTED;
    }
    return static_cast<fmshare::TestStatusType>(state == qel::ALL_DAEMONS_RUNNING);
}

// Appends an entry with four empty containers, which are then released with the list.
int appendEntry(std::list<FOSCStatusEntry>& controllers) {
    FOSCStatusEntry& entry =
        controllers.emplace_back("", qel::UNKNOWN_ROLE, fmshare::NOT_TESTED, nullptr, nullptr, nullptr,
                                 fmshare::NOT_TESTED, nullptr, fmshare::NOT_TESTED);
    FOSCStatusEntry* blank = nullptr;
    const int rc = allocateFOStatus(entry.disks, entry.memory, entry.communities, entry.consoleBus, blank);
    delete blank;
    if (rc != 0) {
        fmshare::releaseContainers(entry);
        controllers.pop_back();
    }
    return rc;
}

int reportNoMemory(const char* object, Severity_t severity = Severity::Err) {
    QEL_LOG(severity, MEM_ALLOC_FAILED, object);
    return MEM_ALLOC_FAILED;
}

template <class Container, class Array>
int copyToArray(const char* object, const Guarded<Container>& container, Array*& array) {
    return qel::reportingAllocationFailure(object, MEM_ALLOC_FAILED,
                                           [&] { return toArray(container.get(), array); });
}

template <class Array, class Container>
int consumeArray(Array* array, Container& container) {
    try {
        fromArray(array, container);
        return 0;
    } catch (const std::bad_alloc&) {
        throw int{MEM_ALLOC_FAILED};
    }
}

}  // namespace

int FailoverMgr::collectFOStatus(std::list<FOSCStatusEntry>*& controllers) {
    controllers = nullptr;
    return qel::reportingAllocationFailure("foStat", MEM_ALLOC_FAILED, [&] {
        controllers = new std::list<FOSCStatusEntry>;
        const int rc = appendOwnStatus(*controllers);
        return rc != 0 ? rc : appendPeerStatus(*controllers);
    });
}

int FailoverMgr::appendOwnStatus(std::list<FOSCStatusEntry>& controllers) const {
    const std::optional<std::string> name = hostName();
    if (!name) return -1;
    if (const int rc = appendEntry(controllers)) return rc;

    const LocalHealth own = local.get();
    FOSCStatusEntry& entry = controllers.back();
    entry.name = *name;
    entry.role = role;
    entry.clockResult = own.localClockTestResult;
    entry.i2NetResult = own.i2NetTestResult;
    entry.daemonState = daemonStateWord();
    getDiskStatusList(*entry.disks);
    getMemoryStatus(*entry.memory);
    getMANCommunityVector(*entry.communities);
    getCBusStatusList(*entry.consoleBus);
    return 0;
}

int FailoverMgr::appendPeerStatus(std::list<FOSCStatusEntry>& controllers) const {
    OwnedFOStatus reply;
    if (!PeerClient(config).foStatus(reply)) return RPC_CLIENT_CREATE_FAILED;
    if (const int rc = appendEntry(controllers)) return rc;

    fo_status& peer = reply.record;
    FOSCStatusEntry& entry = controllers.back();
    entry.name = peer.fo_sc_hostname;
    entry.role = static_cast<qel::RoleType>(peer.fo_role);
    entry.clockResult = local.get().remoteClockTestResult;
    entry.i2NetResult = static_cast<fmshare::TestStatusType>(peer.fo_i2_net_result);
    entry.daemonState = static_cast<fmshare::TestStatusType>(peer.fo_daemons_running);
    if (const fo_memory_status_t* memory = peer.fo_available_memory)
        *entry.memory = {memory->threshold, memory->available};
    fromArray(std::exchange(peer.fo_disks, nullptr), *entry.disks);
    fromArray(std::exchange(peer.fo_communities, nullptr), *entry.communities);
    fromArray(std::exchange(peer.fo_cbus_paths, nullptr), *entry.consoleBus);
    return 0;
}

int FailoverMgr::getRemoteFOStatus(fo_status& status) const {
    const std::optional<std::string> name = hostName();
    if (!name) return -1;
    status.fo_sc_hostname = strdup(name->c_str());
    if (status.fo_sc_hostname == nullptr) return reportNoMemory("foStatus.fo_sc_hostname");

    status.fo_role = role;
    status.fo_i2_net_result = getI2NetTestResult();
    status.fo_daemons_running = daemonStateWord();

    status.fo_available_memory = allocateForXdr<fo_memory_status_t>();
    if (status.fo_available_memory == nullptr) return reportNoMemory("foStatus.fo_available_memory");
    const fmshare::FOMemoryStatusEntry memory = memoryStatus.get();
    *status.fo_available_memory = {memory.threshold, memory.available};

    if (const int rc = manCommunityVectorToArray(status.fo_communities)) return rc;
    if (const int rc = diskStatusListToArray(status.fo_disks)) return rc;
    return cBusStatusListToArray(status.fo_cbus_paths);
}

int FailoverMgr::getQELVersion(char*& version) const {
    version = strdup(qelVersion.c_str());
    return version != nullptr ? 0 : reportNoMemory("version", Severity::Warning);
}

int FailoverMgr::manCommunityVectorToArray(fo_comm_status_t*& array) const {
    return copyToArray("statusVector", manCommunityVector, array);
}

int FailoverMgr::diskStatusListToArray(fo_disk_status_t*& array) const {
    return copyToArray("statusList", diskStatusList, array);
}

int FailoverMgr::cBusStatusListToArray(fo_cbus_status_t*& array) const {
    return copyToArray("statusList", cBusStatusList, array);
}

int FailoverMgr::manCommunityArrayToVector(fo_comm_status_t* array, std::vector<MANCommunityEntry>& out) {
    return consumeArray(array, out);
}

int FailoverMgr::diskStatusArrayToList(fo_disk_status_t* array, std::list<fmshare::FODiskStatusEntry>& out) {
    return consumeArray(array, out);
}

int FailoverMgr::cBusStatusArrayToList(fo_cbus_status_t* array, std::list<fmshare::FOCBusStatusEntry>& out) {
    return consumeArray(array, out);
}
