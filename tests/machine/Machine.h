#pragma once

#include <map>
#include <string>

#include "daemons/Daemons.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace test {

// A chassis, and those of a controller's daemons that a test asks for, without namespaces or privileges.
// Points the door paths, QEL_DATA, QEL_ETC, QEL_ADM and PLATFORM_MSGS of this process into a temporary
// directory. Each daemon is a ChildProcess, so start them before any thread. The network is the host's: do
// not ask rusk for the floating address.
//
//     test::Machine machine;
//     machine.start(sim::runTork, TORK_DOOR);
class Machine {
public:
    using Daemon = void (*)(sim::Host);

    // Both controllers count as running; the daemons are those of controller `sc`.
    explicit Machine(int sc = 0);

    // Returns when the door is open. Ends a daemon that was started on that door before.
    void start(Daemon daemon, const std::string& door) { start(daemon, door, scNumber); }
    void stop(const std::string& door) { daemons.erase(door); }
    pid_t pidOf(const std::string& door) const { return daemons.at(door).pid(); }

    // The other controller's hardware-access daemon. Gives the path of its door.
    const char* startPeerTork();

    const TempDir directory;
    const sim::Chassis chassis;

private:
    void start(Daemon daemon, const std::string& door, int sc);
    const char* keep(std::string_view name) const;

    int scNumber;
    std::map<std::string, ChildProcess> daemons;
};

}  // namespace test
