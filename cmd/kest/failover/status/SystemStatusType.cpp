/*
 * Translates a controller's status to and from the words sent to its peer, and prints it for
 * people. The four test results share the first word, two bits each, and every other value has a
 * word to itself. Both directions use the same shifts, so the two controllers must agree on them.
 */
#include "failover/status/SystemStatusType.h"

#include <kestrpc.h>

#include <ostream>

namespace {

// Where each result lies in the first word.
constexpr unsigned XNET_SHIFT = 0;
constexpr unsigned DISK_SHIFT = 2;
constexpr unsigned MEMORY_SHIFT = 4;
constexpr unsigned CBUS_SHIFT = 6;
// Covers the values 0 to 3, as wide as the bit-fields of the record, so neighbours two bits apart
// never overlap.
constexpr unsigned RESULT_BITS = 0b11;

}  // namespace

// Results of 1, 2, 0 and 3, in the order of the shifts, give 1 + 8 + 0 + 192 = 201.
SysStatusRPCType toRPC(const SystemStatusType& status) {
    // A two-bit field would be promoted to int when shifted; the unsigned parameter keeps the sum
    // of bits unsigned.
    const auto shifted = [](unsigned result, unsigned shift) { return result << shift; };
    return {
        .testResults =
            shifted(status.externalNetTest, XNET_SHIFT) | shifted(status.availDiskSpaceTest, DISK_SHIFT) |
            shifted(status.availSysMemoryTest, MEMORY_SHIFT) | shifted(status.consoleBusTest, CBUS_SHIFT),
        .clocksPhaseLocked = status.clocksPhaseLocked,
        .boardPowerMask = status.boardPowerMask,
        .failoverActivationState = status.failoverActivationState,
        .failoverOpState = status.failoverOpState,
        .allQELDaemonsRunning = status.allQELDaemonsRunning,
        .localClockTest = status.localClockTest,
        .remoteClockTest = status.remoteClockTest,
        .clockDevice = status.clockDevice,
        .clockFrequency = status.clockFrequency,
        .rtcSeconds = status.rtcSeconds,
    };
}

// The mask removes the results that lie above the wanted one. From 201, a shift by 2 leaves 50,
// whose low two bits are 2, the disk result.
SystemStatusType fromRPC(const SysStatusRPCType& words) {
    return {
        .externalNetTest = (words.testResults >> XNET_SHIFT) & RESULT_BITS,
        .availDiskSpaceTest = (words.testResults >> DISK_SHIFT) & RESULT_BITS,
        .availSysMemoryTest = (words.testResults >> MEMORY_SHIFT) & RESULT_BITS,
        .consoleBusTest = (words.testResults >> CBUS_SHIFT) & RESULT_BITS,
        .clocksPhaseLocked = words.clocksPhaseLocked,
        .boardPowerMask = words.boardPowerMask,
        .failoverActivationState = words.failoverActivationState,
        .failoverOpState = words.failoverOpState,
        .allQELDaemonsRunning = words.allQELDaemonsRunning,
        .localClockTest = words.localClockTest,
        .remoteClockTest = words.remoteClockTest,
        .clockDevice = words.clockDevice,
        .clockFrequency = words.clockFrequency,
        .rtcSeconds = static_cast<std::int32_t>(words.rtcSeconds),
    };
}

// The phase lock, the board mask and the two clock test words are not printed.
std::ostream& operator<<(std::ostream& stream, const SystemStatusType& status) {
    using fmshare::printTestStatusType;
    // The label is written while the argument is evaluated, so it comes before the result's text.
    printTestStatusType(stream << "externalNetTest      : ", status.externalNetTest) << '\n';
    printTestStatusType(stream << "availDiskSpaceTest   : ", status.availDiskSpaceTest) << '\n';
    printTestStatusType(stream << "availSysMemoryTest   : ", status.availSysMemoryTest) << '\n';
    printTestStatusType(stream << "consoleBusTest       : ", status.consoleBusTest) << '\n';
    // Any value but 0 prints as YES, and the two failover states below are treated likewise.
    stream << "allQELDaemonsRunning : " << (status.allQELDaemonsRunning ? "YES" : "NO") << '\n';
    stream << "Failover Act. State  : " << (status.failoverActivationState ? "ACTIVATED" : "DEACTIVATED")
           << '\n';
    stream << "Failover Op. State   : " << (status.failoverOpState ? "ENABLED" : "DISABLED") << '\n';
    stream << "ClockDevice  : " << status.clockDevice << '\n';
    // The divisor is a double, so 66500 kHz prints as 66.5 and not as 66.
    stream << "ClockFreq    : " << status.clockFrequency / SystemStatusType::KHZ_PER_MHZ << '\n';
    return stream << "RTC sec      : " << status.rtcSeconds << '\n';
}
