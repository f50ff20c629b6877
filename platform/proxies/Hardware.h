#pragma once

#include <platform/base/Types.h>

// The controller hardware as the hardware-access daemon presents it: its objects, registers and values.

using TORKOBJECTID = unsigned;

namespace TorkObject {

// Locks (ResourceProxy, AutoLock).
constexpr TORKOBJECTID melkLock(unsigned melk) { return 108 + melk; }
constexpr TORKOBJECTID expanderLock(unsigned exb) { return 113 + exb; }
constexpr TORKOBJECTID sramLock(unsigned csb) { return 242 + csb; }
inline constexpr TORKOBJECTID SystemLock = 299;

// ConsoleBusCommProxy.
inline constexpr TORKOBJECTID ControllerBus = 304;
constexpr TORKOBJECTID expanderBus(unsigned exb) { return 305 + exb; }
constexpr TORKOBJECTID sram(unsigned csb) { return 525 + csb; }

// PciCommProxy.
inline constexpr TORKOBJECTID Vorb = 581;
inline constexpr TORKOBJECTID Oska = 585;

// SCCSRProxy.
inline constexpr TORKOBJECTID LocalController = 591;
inline constexpr TORKOBJECTID OtherController = 592;

// ExpCSRProxy and EXBPowerControl; CSBPowerControl.
constexpr TORKOBJECTID expanderBoard(unsigned exb) { return 595 + exb; }
constexpr TORKOBJECTID csbBoard(unsigned csb) { return 613 + csb; }

// DevPresentProxy.
inline constexpr TORKOBJECTID DevicePresence = 719;

// The self-test library.
inline constexpr TORKOBJECTID SelfTest = 720;

}  // namespace TorkObject

// The controller's interrupt chip.
namespace Vorb {
inline constexpr unsigned HeartbeatOut = 0x2020;  // Takes RaiseHeartbeat.
inline constexpr unsigned RaiseHeartbeat = 1;
inline constexpr unsigned InterruptStatus = 0x2300;  // Writing a 1 to a bit clears it.
inline constexpr unsigned HeartbeatBit = 24;
inline constexpr unsigned HeartbeatArrived = 1U << HeartbeatBit;
}  // namespace Vorb

namespace Oska {
inline constexpr unsigned InterruptRouting = 1;  // Bit n belongs to MELK n.
}

namespace ControllerBus {
inline constexpr unsigned PortEnables = 0x300;
constexpr signed char masterPortBit(int sc) { return sc == 0 ? 4 : 5; }
}  // namespace ControllerBus

// A controller that is caged reaches only the cage register and its own test register.
namespace ExpanderBus {
inline constexpr unsigned Control = 0;
inline constexpr unsigned UncagedEnables = 0x318;  // Of Control.
inline constexpr unsigned Cage = 0x48;
constexpr unsigned cageBit(int sc) { return sc == 0 ? 0x01000000 : 0x10000000; }
inline constexpr unsigned MainTest = 0x20;
constexpr unsigned cagedTest(int sc) { return sc == 0 ? 0x100 : 0x200; }
}  // namespace ExpanderBus

// The Ethernet hub of an I/O board.
namespace Hub {
inline constexpr int Read = 4;
inline constexpr int Write = 24;
inline constexpr int PortRegister = 149;
inline constexpr unsigned PortBits = 0x1f;  // The others report the links.
constexpr unsigned portsOf(unsigned sc) { return (1U << sc) | 4; }
}  // namespace Hub

// The role that the hardware-access daemon is told. It knows none after it has started.
enum TORKRoleType : int { TORK_NO_ROLE = 0, TORK_BECOMING_MAIN = 2, TORK_MAIN = 3, TORK_SPARE = 4 };

namespace qel {

inline constexpr int MELK_COUNT = 2;
inline constexpr unsigned SRAM_SIZE = 0x20000;

enum ClockDevice : int {
    CLOCK_OSCILLATOR_0 = 0,
    CLOCK_OSCILLATOR_1 = 1,
    CLOCK_OSCILLATOR_2 = 2,
    CLOCK_SYNTHESIZER = 3,
    CLOCK_UNKNOWN = 4,
};

// The controller that a clock signal comes from.
enum ClockSrc : int { CLOCK_FROM_SC0 = 0, CLOCK_FROM_SC1 = 1 };
constexpr ClockSrc clockFrom(int sc) { return sc == 0 ? CLOCK_FROM_SC0 : CLOCK_FROM_SC1; }

enum ResetType : int { RESET_CONSOLE_BUS = 1, RESET_CONTROLLER = 2 };

enum LockModeEnum_t : int { LOCK_IMPLICIT = 0, LOCK_EXPLICIT = 1 };

// As a lock time-out: no limit.
inline constexpr int LOCK_WAIT = -1;

}  // namespace qel
