#pragma once

#include <array>

// The headings under which a controller reports its failover status.

namespace sim::heading {

inline constexpr const char* ROLE = "role";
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

inline constexpr std::array ROWS{ROLE,        ACTIVATED, ENABLED, I2_NETWORK, EXTERNAL_NETWORK,
                                 CONSOLE_BUS, CLOCK,     DISK,    MEMORY,     HA_SRAM};

}  // namespace sim::heading
