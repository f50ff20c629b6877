#pragma once

#include <cstdint>
#include <iosfwd>

#include <libKEST/fmshare.h>
#include <platform/proxies/Hardware.h>

struct SysStatusRPCType;

// The eleven words in which one controller tells the other how it is. Results are
// fmshare::TestStatusType values; flags are 1 or 0.
struct SystemStatusType {
    static constexpr double KHZ_PER_MHZ = 1000.0;

    unsigned externalNetTest : 2 = fmshare::NOT_TESTED;
    unsigned availDiskSpaceTest : 2 = fmshare::NOT_TESTED;
    unsigned availSysMemoryTest : 2 = fmshare::NOT_TESTED;
    unsigned consoleBusTest : 2 = fmshare::NOT_TESTED;

    unsigned clocksPhaseLocked = 0;  // Only a spare finds out.
    unsigned boardPowerMask = 0;     // See BoardPowerMask.h.
    unsigned failoverActivationState = 0;
    unsigned failoverOpState = 0;  // 1 when the controller sees no disabling fault.
    unsigned allQELDaemonsRunning = 0;
    unsigned localClockTest = fmshare::NOT_TESTED;  // Only a main tests the clocks.
    unsigned remoteClockTest = fmshare::NOT_TESTED;
    unsigned clockDevice = qel::CLOCK_UNKNOWN;
    unsigned clockFrequency = 0;  // In kHz.
    std::int32_t rtcSeconds = 0;  // The time of day when the record was filled.

    bool operator==(const SystemStatusType&) const = default;
};

inline constexpr SystemStatusType initialSystemStatus;

SysStatusRPCType toRPC(const SystemStatusType& status);
SystemStatusType fromRPC(const SysStatusRPCType& words);

std::ostream& operator<<(std::ostream& stream, const SystemStatusType& status);
