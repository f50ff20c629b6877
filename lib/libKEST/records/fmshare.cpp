#include <array>
#include <ostream>
#include <span>

#include <libKEST/fmshare.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>

namespace {

// By value.
constexpr std::array ROLE_TEXTS{"UNKNOWN", "", "MAIN", "SPARE"};
constexpr std::array TEST_STATUS_TEXTS{"PASSED", "FAILED", "", "NOT-TESTED"};
constexpr std::array FAULT_TEXTS{
    "External Network Failure",
    "Console Bus Failure",
    "Clock Failure",
    "Clocks Not Phase Locked",
    "Low Disk Space",
    "Low System Memory",
    "QEL Daemon Start/Restart Failure",
    "Both CSBs are powered off",
    "Spare SC is down/unresponsive",
};

std::ostream& print(std::ostream& stream, std::span<const char* const> texts, unsigned value) {
    return value < texts.size() ? stream << texts[value] : stream;
}

template <class T, class... Arguments>
bool allocate(const char* name, T*& object, Arguments... arguments) {
    object = qel::reportingAllocationFailure(name, nullptr, [&] { return new T(arguments...); });
    return object != nullptr;
}

}  // namespace

std::ostream& qel::operator<<(std::ostream& stream, RoleType role) { return print(stream, ROLE_TEXTS, role); }

namespace fmshare {

std::ostream& operator<<(std::ostream& stream, FOFaultType fault) {
    return print(stream, FAULT_TEXTS, fault);
}

std::ostream& operator<<(std::ostream& stream, TestStatusType status) {
    return printTestStatusType(stream, status);
}

std::ostream& printTestStatusType(std::ostream& stream, unsigned value) {
    return print(stream, TEST_STATUS_TEXTS, value);
}

void releaseContainers(FOSCStatusEntry& entry) {
    delete std::exchange(entry.disks, nullptr);
    delete std::exchange(entry.memory, nullptr);
    delete std::exchange(entry.communities, nullptr);
    delete std::exchange(entry.consoleBus, nullptr);
}

void releaseFOStatus(std::list<FOSCStatusEntry>* controllers) {
    if (controllers == nullptr) return;
    for (FOSCStatusEntry& entry : *controllers) releaseContainers(entry);
    delete controllers;
}

}  // namespace fmshare

int allocateFOStatus(std::list<fmshare::FODiskStatusEntry>*& disks, fmshare::FOMemoryStatusEntry*& memory,
                     std::vector<MANCommunityEntry>*& communities,
                     std::list<fmshare::FOCBusStatusEntry>*& consoleBus, fmshare::FOSCStatusEntry*& entry) {
    using fmshare::NOT_TESTED;
    disks = nullptr;
    memory = nullptr;
    communities = nullptr;
    consoleBus = nullptr;
    entry = nullptr;
    const bool allocated =
        allocate("foMonitoredDiskList", disks) && allocate("foAvailableMemory", memory, 0UL, 0UL) &&
        allocate("foCommunityStatus", communities) && allocate("foMonitoredCBusList", consoleBus) &&
        allocate("statusEntry", entry, "", qel::UNKNOWN_ROLE, NOT_TESTED, nullptr, nullptr, nullptr,
                 NOT_TESTED, nullptr, NOT_TESTED);
    return allocated ? 0 : MEM_ALLOC_FAILED;
}
