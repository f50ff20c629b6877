#pragma once

#include <platform/base/Types.h>

// What the proxies and the daemons behind them agree on. Users of the proxies need none of it.

enum class TorkMethod : unsigned {
    GetInt,
    SetInt,
    SetBit,
    ClearBit,
    GetBytes,
    SetBytes,

    GetSCNum,
    Reset,
    GetInputClockStatus,
    GetClock,
    SetClock,
    IsClockPhaseLocked,
    SetTime,
    SetManualOverride,

    SetRole,
    GetRole,
    SetAllClockSources,
    SetAllManualOverrides,

    GetPower,
    SetPower,
    SetConsoleBusPorts,

    Lock,
    Unlock,
    GetLockTimeout,
    SetLockTimeout,
    GetLockMode,
    SetLockMode,

    GetMelkMask,
    SetMelkMask,
    TestSram,
    AccessHub,
};

// The answer to TorkMethod::GetPower.
enum class PowerState : int { Off, On, OnWithoutConsoleBus };

enum class WuzMethod : unsigned { GetClockType, GetClockFreq, GetActiveBoards };
enum class PlovMethod : unsigned { GetPowerState };
enum class WixMethod : unsigned { GetState };

namespace WuzObject {
inline constexpr unsigned Platform = 0;
constexpr unsigned domain(unsigned id) { return 1 + id; }
}  // namespace WuzObject

namespace WixObject {
inline constexpr unsigned State = 2;
}
