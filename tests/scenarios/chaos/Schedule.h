#pragma once

#include <chrono>
#include <string>
#include <vector>

// What is done to the pair and when. It follows from the seed alone; how the controllers' threads
// interleave with it does not.

namespace chaos {

// Stop sends SIGSTOP to a sibling daemon, and its repair SIGCONT.
enum class Action { Break, Repair, Kill, Reset, Failover, Activate, Deactivate, Stop };

// A controller is named by the role that it has when the step is taken.
enum class Target { Machine, Main, Spare };

// What a step waits for, though not for long: it may never come.
enum class Moment { Any, RoleChange, Transfer };

struct Step {
    Action action;
    std::string part{};  // As for ./pair break, or the daemon to kill or stop.
    Target target = Target::Machine;
    Moment moment = Moment::Any;
    std::chrono::milliseconds pause{};  // Before it waits for its moment.

    bool isFault() const {
        return action == Action::Break || action == Action::Kill || action == Action::Reset ||
               action == Action::Stop;
    }
    std::string name() const;  // "break i2", "kill tork", "stop zul"
    std::string text() const;  // With target, moment and pause.
    // Whether it can stop a MAIN in the middle of its work, or keep that work from the spare.
    bool interrupts() const;
};

// What a hostile user does beside the faults, as itself, on the controller that it would use, for the
// whole of a round.
enum class Deed {
    HoldDoor,         // admin: idle door connections up to its bounds, and parked heartbeats
    PushLocked,       // admin: pushes a file that it holds locked, from many threads
    HoldShared,       // appuser: holds its shared files locked while it changes them
    Plant,            // visitor: links and directories wherever it can make them
    StallPortMapper,  // visitor: connections to the peer's port mapper, sent calls and never read
};

struct Hostility {
    Deed deed;
    Target target;  // Main or Spare.

    std::string text() const;  // "visitor stalls the peer's port mapper on the spare"
};

// A storm of faults, the repair of all of them, and then a failover that nothing disturbs.
struct Round {
    std::vector<Step> storm;
    bool clientsFollowMain = false;  // If not they end with their MAIN, and write over nothing that was lost.
    bool clientsWorkInFailover = false;
    std::vector<Hostility> hostile;  // Never empty.

    bool breaks(const std::string& part) const;
    bool interrupts() const;  // Whether any of its steps does.
};

// Rounds with at least this many faults in all. A longer schedule begins with the shorter one. The hostile
// users' deeds are drawn from the same seed, but by dice of their own, so that the faults stay as they are.
std::vector<Round> drawSchedule(unsigned seed, int faults);

}  // namespace chaos
