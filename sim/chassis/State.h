#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <platform/proxies/Hardware.h>

// The hardware, as it lies in the memory that both controllers and the outside share. Anybody may read any
// of it at any time. It has no lock, because a controller can be frozen or killed at any instruction. What
// somebody may be waiting for is changed through Chassis, or followed by Chassis::announceChange.

namespace sim {

using Register = std::atomic<std::uint32_t>;

// Moves on at each event of some kind, and can be waited for across processes (Chassis::waitFor).
using Counter = std::atomic<std::uint32_t>;

enum class RunState : std::uint32_t {
    Off,
    Halted,  // Has power but no process: also while it is being reset, and after a failed self-test.
    Running,
};

// Those that are pending together are carried out in this order.
enum class Request { Halt, PowerOff, Reset, PowerOn };
inline constexpr std::array ALL_REQUESTS{Request::Halt, Request::PowerOff, Request::Reset, Request::PowerOn};

// Of one controller. Power, Freeze and SelfTest take effect through whoever runs the controllers.
enum class Fault {
    Power,
    Freeze,
    SelfTest,
    ExternalNet,
    Memory,
    Clock,       // Its clock signal is bad, at both controllers' inputs.
    PhaseLock,   // Its clock does not lock.
    ConsoleBus,  // It reaches no expander board.
};

enum class SelfTest : std::uint32_t { NotRun, Passed, Failed };

struct alignas(8) ClockSetting {
    qel::ClockDevice device = qel::CLOCK_OSCILLATOR_1;
    std::uint32_t kilohertz = 75'000;

    double megahertz() const { return kilohertz / 1000.0; }
    bool operator==(const ClockSetting&) const = default;
};

struct ControllerState {
    bool has(Fault fault) const { return (faults & bitOf(fault)) != 0; }
    static constexpr std::uint32_t bitOf(Fault fault) { return 1U << static_cast<int>(fault); }

    std::atomic<RunState> runState = RunState::Off;
    Counter boots = 0;  // Failed self-tests count.
    std::atomic<SelfTest> selfTest = SelfTest::NotRun;
    Register faults = 0;

    struct Requests {
        Counter made = 0;
        Counter done = 0;
    };
    std::array<Requests, ALL_REQUESTS.size()> requests;

    // These outlive a reset.
    std::atomic<ClockSetting> clock;
    std::atomic<long> timeOfDay = 0;  // As last set. The host's clock is never touched.
    Counter heartbeatsReceived = 0;

    // These do not.
    std::atomic<TORKRoleType> role = TORK_NO_ROLE;
    std::atomic<qel::YesNo> manualClockOverride = qel::NO;
    Register interruptStatus = 0;
    Register interruptRouting = 0;
    Register portEnables = 0;
};

struct BoardState {
    bool isOn() const { return wasOnAfter(powerChanges); }
    static constexpr bool wasOnAfter(std::uint32_t changes) { return changes % 2 == 0; }

    Counter powerChanges = 0;
    std::array<std::atomic<bool>, qel::SC_COUNT> portOpen{};  // Of each controller to this board.
};

struct ExpanderState : BoardState {
    Register control = 0;
    Register cage = 0;
    Register mainTest = 0;
    std::array<Register, qel::SC_COUNT> cagedTest{};
};

struct CsbState : BoardState {
    // The range has to lie within the RAM.
    std::string read(std::size_t offset, std::size_t length) const;
    void write(std::size_t offset, std::string_view bytes);

    std::array<std::atomic<char>, qel::SRAM_SIZE> sram{};
};

// Bit n is the board on expander n.
struct alignas(8) DomainBoards {
    std::uint32_t system = 0;
    std::uint32_t io = 0;

    bool operator==(const DomainBoards&) const = default;
};

struct State {
    Counter changes = 0;

    std::array<ControllerState, qel::SC_COUNT> controllers;
    std::array<ExpanderState, qel::EXB_COUNT> expanders;
    std::array<CsbState, qel::CSB_COUNT> csbs;
    std::array<Register, qel::MELK_COUNT> melkMasks{};
    std::array<Register, qel::IO_BOARD_COUNT> hubPorts{};

    std::atomic<bool> heartbeatLinesCut = false;
    std::atomic<qel::ClockSrc> clockSource = qel::CLOCK_FROM_SC0;  // Of all boards.
    std::atomic<qel::YesNo> manualClockOverride = qel::NO;         // Likewise.

    // What the operator has configured, and the platform-configuration daemon tells.
    std::atomic<ClockSetting> configuredClock;
    std::array<std::atomic<DomainBoards>, qel::DOMAIN_COUNT> domains;
};

static_assert(std::atomic<ClockSetting>::is_always_lock_free &&
              std::atomic<DomainBoards>::is_always_lock_free);

}  // namespace sim
