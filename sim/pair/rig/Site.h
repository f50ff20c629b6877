#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <optional>
#include <string>

#include <sim/chassis/Chassis.h>
#include <sim/pair/rig/Launch.h>

namespace sim {

// Of "sc0" or "sc1". Throws for any other name.
int scNumberOf(const std::string& name);

// The directory in which one pair lives, and what can be done with the pair from outside. It holds no
// state of its own, so any number of threads and processes may use the same pair. Failures are thrown as
// std::runtime_error.
//
// One process, the chassis, owns all else: it is the first of a PID namespace that contains both
// controllers, and every mount and network link is in its namespaces. Ending it leaves only files.
class Site {
public:
    explicit Site(const std::string& pairDirectory);

    enum class Lifetime { UntilDestroyed, AsLongAsThisThread };

    // Starts the chassis, with both controllers off. `layers` lie over the built software.
    pid_t create(Lifetime lifetime, const Words& layers = {}) const;
    // Whatever state the pair is in, or none.
    void destroy() const;
    bool exists() const { return chassisProcess().has_value(); }
    void requirePair() const { seenByChassis({}); }  // Throws if none is up.

    // Returns when the chassis has done it: "boot SC...", "reset SC", "break FAULT [SC]", "repair FAULT
    // [SC]".
    void request(const Words& words) const;

    bool running(int sc) const;         // Not off, halted or frozen.
    int boots(int sc) const;            // Failed self-tests count.
    bool failedSelfTest(int sc) const;  // And has been halted since.
    // How to run `command` on a controller. Throws if that is not running.
    Launch inside(int sc, Words command) const;
    // Without this a controller goes on seeing a file of the host as it was when it first looked.
    void refreshHostFiles(int sc) const;

    void setEnvironment(int sc, const std::string& variable, const std::string& value) const;
    Words environment(int sc) const;

    // Paths on the host.
    const std::string& path() const { return directory; }
    std::string of(int sc, const std::string& name) const;
    std::string rootOf(int sc) const;  // Absolute links below it lead to the host: enter it with chroot.
    std::string messagesOf(int sc) const { return of(sc, "adm/platform/messages"); }
    std::string consoleOf(int sc) const { return of(sc, "console"); }
    std::string crashesOf(int sc) const { return of(sc, "crash"); }
    std::string firstProcessOf(int sc) const { return of(sc, "pid"); }  // There only while it runs.
    std::string hardware() const { return directory + "/chassis"; }
    std::string chassisConsole() const { return directory + "/console"; }
    std::string lock() const { return directory + "/lock"; }  // Held by the chassis.

    // Where the chassis takes requests. Valid while `openDirectory`, a descriptor of path(), is.
    static sockaddr_un requestAddress(int openDirectory);
    static constexpr const char* DONE = "done";

private:
    std::optional<pid_t> chassisProcess() const;
    std::string seenByChassis(const std::string& path) const;

    std::string directory;
};

}  // namespace sim
