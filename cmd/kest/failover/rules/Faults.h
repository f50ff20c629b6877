#pragma once

#include <list>
#include <string>
#include <string_view>

#include <libKEST/fmshare.h>
#include <platform/base/Types.h>

#include "failover/status/LocalHealth.h"
#include "failover/status/SystemStatusType.h"

// All that the faults are judged on.
struct FaultEvidence {
    qel::RoleType role = qel::UNKNOWN_ROLE;
    LocalHealth own;
    SystemStatusType peer;
    bool peerUp = true;
    bool anyCSBOn = false;

    // The status of the controller that would take over.
    const SystemStatusType& spare() const { return role == qel::MAIN ? peer : own.status; }
};

using FaultList = std::list<fmshare::FOFaultType>;

// What makes a main give up its role, in the order of reporting.
FaultList triggeringFaults(const FaultEvidence& evidence);

// Whether the spare is unfit to take over; always, for a controller that is neither MAIN nor SPARE.
bool spareIsUnfit(const FaultEvidence& evidence);

// The reasons to report, in their order. On the main they are what spareIsUnfit counts; on the spare the
// two differ about the clocks.
FaultList disablingFaults(const FaultEvidence& evidence);

// The spare's clock is not locked, and comes from a device that never locks.
bool phaseLockIsImpossible(const FaultEvidence& evidence);

// The faults' texts, or `ifNone`.
std::string describe(const FaultList& faults, std::string_view separator, std::string_view ifNone);
