#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <libRUSK/MANCommunityEntry.h>
#include <platform/base/Types.h>

// The records of the failover control and status service.

namespace fmshare {

enum TestType : int {
    XNET_TEST = 0,
    I2NET_TEST = 1,
    DISK_TEST = 2,
    MEMORY_TEST = 3,
    CBUS_TEST = 4,
    LOCAL_CLOCK_TEST = 5,
    REMOTE_CLOCK_TEST = 6,
};

enum TestStatusType : int { PASSED = 0, FAILED = 1, NOT_TESTED = 3 };

enum FOFaultType : int {
    XNET_FAULT = 0,
    CBUS_FAULT = 1,
    CLOCK_FAULT = 2,
    PHASE_LOCK_FAULT = 3,
    DISK_FAULT = 4,
    MEMORY_FAULT = 5,
    DAEMON_FAULT = 6,
    CSB_POWER_FAULT = 7,
    SPARE_DOWN_FAULT = 8,
};

struct FOCBusStatusEntry {
    FOCBusStatusEntry(std::string name = "", qel::PassFail result = qel::FAIL)
        : name(std::move(name)), result(result) {}

    std::string name;
    qel::PassFail result;
};

struct FODiskStatusEntry {
    FODiskStatusEntry(std::string device = "", unsigned long threshold = 0, unsigned long available = 0)
        : device(std::move(device)), threshold(threshold), available(available) {}

    std::string device;
    unsigned long threshold;
    unsigned long available;
};

struct FOMemoryStatusEntry {
    FOMemoryStatusEntry(unsigned long threshold, unsigned long available)
        : threshold(threshold), available(available) {}

    unsigned long threshold;
    unsigned long available;
};

struct FOHASRAMStatusEntry {
    FOHASRAMStatusEntry(std::string name = "", qel::PassFail result = qel::FAIL, int code = 0)
        : name(std::move(name)), result(result), code(code) {}

    std::string name;
    qel::PassFail result;  // Of the check of the RAM's signature.
    int code;
};

struct XNetIfType {
    XNetIfType(std::string name = "", qel::QELXNetStatus status = qel::XNET_FAILED)
        : name(std::move(name)), status(status) {}

    std::string name;
    qel::QELXNetStatus status;
};

// The status of one controller. It does not own its four containers, and a copy shares them: whoever
// holds the entry releases them, once (releaseContainers).
struct FOSCStatusEntry {
    FOSCStatusEntry(std::string name, qel::RoleType role, TestStatusType clockResult,
                    std::list<FODiskStatusEntry>* disks, FOMemoryStatusEntry* memory,
                    std::vector<MANCommunityEntry>* communities, TestStatusType i2NetResult,
                    std::list<FOCBusStatusEntry>* consoleBus, TestStatusType daemonState)
        : name(std::move(name)),
          role(role),
          clockResult(clockResult),
          disks(disks),
          memory(memory),
          communities(communities),
          i2NetResult(i2NetResult),
          consoleBus(consoleBus),
          daemonState(daemonState) {}

    std::string name;
    qel::RoleType role;
    TestStatusType clockResult;
    std::list<FODiskStatusEntry>* disks;
    FOMemoryStatusEntry* memory;
    std::vector<MANCommunityEntry>* communities;
    TestStatusType i2NetResult;
    std::list<FOCBusStatusEntry>* consoleBus;
    TestStatusType daemonState;
};

struct QELVersions {
    std::string local;
    std::string remote;  // "UNKNOWN" when the other controller could not be asked.
};

// Deletes the entry's containers and leaves its pointers null.
void releaseContainers(FOSCStatusEntry& entry);

// Deletes a list of controllers, which may be null, with the containers of every entry.
void releaseFOStatus(std::list<FOSCStatusEntry>* controllers);

// A value that has no text prints nothing.
std::ostream& operator<<(std::ostream& stream, TestStatusType status);
std::ostream& operator<<(std::ostream& stream, FOFaultType fault);
std::ostream& printTestStatusType(std::ostream& stream, unsigned value);

}  // namespace fmshare

namespace qel {
std::ostream& operator<<(std::ostream& stream, RoleType role);
}
