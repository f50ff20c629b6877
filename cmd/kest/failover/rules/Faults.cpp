/*
 * Judges the evidence about both controllers against two tables of rules, one for a main giving up
 * its role and one for a spare being unfit to take over. One loop turns either table into a list
 * of faults, so the order of a table is the order of reporting. The role decides whose status is
 * looked at and which faults are dropped afterwards.
 */
#include "failover/rules/Faults.h"

#include <array>
#include <span>
#include <sstream>

namespace {

using namespace fmshare;
using Facts = const FaultEvidence&;

// The test is a plain function pointer, so a rule cannot capture anything and sees only the
// evidence.
struct FaultRule {
    FOFaultType fault;
    bool (*holds)(Facts);
};

// A test that has not run triggers nothing. The daemon flag starts at 0, however, so that fault
// holds until the daemons are reported to be running.
constexpr std::array triggeringRules{
    FaultRule{DISK_FAULT, [](Facts f) { return f.own.status.availDiskSpaceTest == FAILED; }},
    FaultRule{MEMORY_FAULT, [](Facts f) { return f.own.status.availSysMemoryTest == FAILED; }},
    FaultRule{DAEMON_FAULT, [](Facts f) { return f.own.status.allQELDaemonsRunning == 0; }},
    FaultRule{CBUS_FAULT, [](Facts f) { return f.own.status.consoleBusTest == FAILED; }},
    FaultRule{CLOCK_FAULT, [](Facts f) { return f.own.localClockTestResult == FAILED; }},
    FaultRule{XNET_FAULT, [](Facts f) { return f.own.status.externalNetTest == FAILED; }},
};

// A main relies on its own test of the spare's clock, not on what the peer sent.
TestStatusType spareClockResult(Facts f) {
    return f.role == qel::MAIN ? f.own.remoteClockTestResult : f.own.localClockTestResult;
}

// Disk, memory and clock have to be known good; the others only must not be known bad.
constexpr std::array disablingRules{
    FaultRule{DISK_FAULT, [](Facts f) { return f.spare().availDiskSpaceTest != PASSED; }},
    FaultRule{MEMORY_FAULT, [](Facts f) { return f.spare().availSysMemoryTest != PASSED; }},
    FaultRule{DAEMON_FAULT, [](Facts f) { return f.spare().allQELDaemonsRunning == 0; }},
    FaultRule{CBUS_FAULT, [](Facts f) { return f.spare().consoleBusTest == FAILED; }},
    FaultRule{CLOCK_FAULT, [](Facts f) { return spareClockResult(f) != PASSED; }},
    FaultRule{PHASE_LOCK_FAULT, [](Facts f) { return f.spare().clocksPhaseLocked == 0; }},
    FaultRule{XNET_FAULT, [](Facts f) { return f.spare().externalNetTest == FAILED; }},
    FaultRule{CSB_POWER_FAULT, [](Facts f) { return !f.anyCSBOn; }},
};

FaultList faultsBy(std::span<const FaultRule> rules, Facts facts) {
    FaultList faults;
    for (const FaultRule& rule : rules) {
        if (rule.holds(facts)) faults.push_back(rule.fault);
    }
    return faults;
}

// The list is taken by value, and removing a fault that is not in it changes nothing.
FaultList without(FOFaultType fault, FaultList faults) {
    faults.remove(fault);
    return faults;
}

}  // namespace

FaultList triggeringFaults(const FaultEvidence& evidence) { return faultsBy(triggeringRules, evidence); }

// A spare does not count CLOCK_FAULT against itself: only a main tests the clocks, so its own
// result would stay NOT_TESTED and the rule would always hold.
bool spareIsUnfit(const FaultEvidence& evidence) {
    switch (evidence.role) {
        case qel::MAIN: return !disablingFaults(evidence).empty();
        case qel::SPARE: return !without(CLOCK_FAULT, faultsBy(disablingRules, evidence)).empty();
        default: return true;
    }
}

FaultList disablingFaults(const FaultEvidence& evidence) {
    switch (evidence.role) {
        case qel::MAIN:
            // With the peer down, its last status says nothing useful, so this one fault replaces
            // all the rules.
            return evidence.peerUp ? faultsBy(disablingRules, evidence) : FaultList{SPARE_DOWN_FAULT};
        case qel::SPARE: return without(PHASE_LOCK_FAULT, faultsBy(disablingRules, evidence));
        default: return {};
    }
}

bool phaseLockIsImpossible(const FaultEvidence& evidence) {
    const SystemStatusType& spare = evidence.spare();
    // The role is checked because spare() returns the controller's own status for every role but
    // MAIN.
    return (evidence.role == qel::MAIN || evidence.role == qel::SPARE) && spare.clocksPhaseLocked == 0 &&
           spare.clockDevice == qel::CLOCK_SYNTHESIZER;
}

std::string describe(const FaultList& faults, std::string_view separator, std::string_view ifNone) {
    if (faults.empty()) return std::string(ifNone);

    std::ostringstream text;
    // Empty before the first fault, so separators come only between texts.
    std::string_view beforeNext;
    for (const FOFaultType fault : faults) {
        text << beforeNext << fault;
        beforeNext = separator;
    }
    return text.str();
}
