#pragma once

#include <array>

// The headings under which a controller reports its failover status, and under which ./pair shows it.

namespace sim::heading {

inline constexpr const char* ROLE = "role";
inline constexpr const char* POWER = "power";          // Of the machine, not of the daemon.
inline constexpr const char* SELF_TEST = "self-test";  // Likewise.
inline constexpr const char* ACTIVATED = "failover activated";
inline constexpr const char* ENABLED = "failover enabled";
inline constexpr const char* I2_NETWORK = "I2 network";
inline constexpr const char* EXTERNAL_NETWORK = "external network";
inline constexpr const char* CONSOLE_BUS = "console bus";
inline constexpr const char* CLOCK = "clock";
inline constexpr const char* DISK = "free disk";
inline constexpr const char* MEMORY = "free memory";
inline constexpr const char* HA_SRAM = "HA-SRAM";
inline constexpr const char* FAULTS = "faults";  // Too long for a column: told below the table.
// The result of the clock test of the other controller, as this one holds it: a MAIN judges the spare's
// clock by it. Not shown.
inline constexpr const char* PEER_CLOCK = "clock of the other controller";

inline constexpr std::array ROWS{ROLE,    POWER,      SELF_TEST,        ACTIVATED,
                                 ENABLED, I2_NETWORK, EXTERNAL_NETWORK, CONSOLE_BUS,
                                 CLOCK,   DISK,       MEMORY,           HA_SRAM};

// The rows that the daemon's tests fill. While failover is deactivated the tests do not run.
inline constexpr std::array TESTS{I2_NETWORK, EXTERNAL_NETWORK, CONSOLE_BUS, CLOCK, DISK, MEMORY};

// The role of a controller that is taking the MAIN role over.
inline constexpr const char* BECOMING_MAIN = "BECOMING MAIN";

// What a test that has not run yet reports.
inline constexpr const char* NOT_TESTED = "NOT-TESTED";
// Follows a measurement below its threshold.
inline constexpr const char* SHORTAGE = "(low)";

}  // namespace sim::heading
