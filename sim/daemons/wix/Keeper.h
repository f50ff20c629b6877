#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "daemons/Daemons.h"
#include "daemons/common/Events.h"
#include "daemons/wix/StartFile.h"

namespace sim::wix {

// Keeps one daemon running, on a thread of its own that never ends. Any thread may call.
class Keeper {
public:
    enum class Phase { Starting, Waiting, Running, GivenUp };

    Keeper(Host controller, Publisher& publisher, const StartEntry& first)
        : host(controller), events(publisher), name(first.name), delay(first.delay) {}

    // Returns when the daemon answers on its door, or when it is clear that this will take a while.
    void start();

    Phase phase() const;

    // Ends a wait before a start, and takes up a daemon that was given up.
    void hurry();

private:
    [[noreturn]] void keep();
    void runOnce(bool isRestart);
    std::optional<StartEntry> entry() const;
    void enter(Phase next);
    void rest(Phase as, qel::Deadline until = qel::Deadline::max());

    Host host;
    Publisher& events;
    const std::string name;
    std::chrono::seconds delay;  // Before the next start. Only for the keeping thread.

    mutable std::mutex mutex;
    std::condition_variable changed;
    Phase current = Phase::Starting;
    bool hurried = false;
};

}  // namespace sim::wix
