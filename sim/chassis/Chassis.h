#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sim/chassis/Journal.h>
#include <sim/chassis/State.h>

namespace sim {

// Where a controller finds the chassis.
inline constexpr const char* CHASSIS_DIRECTORY = "/dev/chassis";

// The number of the controller that this process runs on, by its host name. Throws on any other host.
int thisController();

constexpr int peerOf(int sc) { return 1 - sc; }

// As the journal and ./pair spell it: "external-net".
const char* nameOf(Fault fault);

// A view of the hardware that lives in a directory, as the files "state" and "journal". Any thread of any
// process may call, and none can hold another up.
class Chassis {
public:
    // New hardware, in a directory that exists and that nobody uses: both controllers off, all boards on,
    // domain A active with the boards of expander 0. Throws std::system_error, as does the constructor.
    static void create(const std::string& directory);

    explicit Chassis(const std::string& directory = CHASSIS_DIRECTORY);

    State& state() const { return *shared; }
    ControllerState& controller(int sc) const { return shared->controllers.at(sc); }
    const Journal& journal() const { return events; }

    // Changes from outside. Each is announced, and the first four are recorded in the journal.

    void setFault(int sc, Fault fault, bool present) const;
    void setHeartbeatLinesCut(bool cut) const;
    void setCsbPower(int csb, bool on) const;  // Its RAM loses its content.
    void setExpanderPower(int exb, bool on) const;
    void configureClock(ClockSetting setting) const;
    void configureDomain(int domain, DomainBoards boards) const;

    // The controllers' lives.

    // Asks whoever runs the controllers, and waits until it is done. False if that takes too long.
    bool request(int sc, Request what) const;

    // For whoever runs them: calls `carryOut` for each pending request to this controller, then records it
    // and lets the callers go on. By then Halt, PowerOff and Reset must have killed every process. A
    // controller that is to boot afterwards need not have done so. Returns whether there was a request.
    bool serveRequests(int sc, const std::function<void(Request)>& carryOut) const;

    // Its processes are gone, and it is now Off or Halted: clears its registers and ends a freeze.
    void noteStopped(int sc, RunState now) const;

    // Runs its self-test. If that passes it counts as Running and the caller boots it; else it is Halted.
    bool powerOnSelfTest(int sc) const;

    // The heartbeat line from this controller to the other.
    void raiseHeartbeat(int sc) const;

    // Waiting, in real time and without polling:
    //
    //     for (;;) {
    //         const auto seen = chassis.changes();
    //         ... look at the state ...
    //         chassis.waitForChange(seen);
    //     }
    //
    // A wait may end early, and does when a signal is handled.

    using Patience = std::optional<std::chrono::nanoseconds>;

    std::uint32_t changes() const { return shared->changes; }
    void waitForChange(std::uint32_t seen, Patience patience = {}) const {
        waitFor(shared->changes, seen, patience);
    }
    void announceChange() const { advance(shared->changes); }  // Safe in a signal handler.

    // That loop, for one who needs no time limit.
    [[noreturn]] void watch(const std::function<void()>& look) const;

    static void waitFor(const Counter& counter, std::uint32_t seen, Patience patience = {});
    static void advance(Counter& counter);
    static void wake(Counter& counter);

private:
    struct Unmap {
        void operator()(State* state) const;
    };

    void setBoardPower(BoardState& board, const std::string& name, bool on) const;

    std::unique_ptr<State, Unmap> shared;
    Journal events;
};

}  // namespace sim
