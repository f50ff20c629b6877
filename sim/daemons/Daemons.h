#pragma once

#include <sim/chassis/Chassis.h>

// The platform's daemons. Each opens its door (Paths.h) and serves it for as long as its process lives; one
// that cannot start throws.

namespace sim {

// The controller that a daemon runs on.
struct Host {
    ControllerState& controller() const { return chassis.controller(sc); }
    void record(std::string_view event) const { chassis.journal().record(sc, event); }

    void recordRole(const std::string& daemon, qel::RoleType role) const {
        constexpr std::array words{"unknown", "becoming-main", "main", "spare"};
        record(daemon + " role " + words.at(role));
    }

    const Chassis& chassis;
    int sc;
};

[[noreturn]] void runWix(Host host);   // start-up supervisor
[[noreturn]] void runZul(Host host);   // message logging
[[noreturn]] void runTork(Host host);  // hardware access
[[noreturn]] void runPlov(Host host);  // environment monitor
[[noreturn]] void runWuz(Host host);   // platform configuration
[[noreturn]] void runRusk(Host host);  // management network
[[noreturn]] void runOlm(Host host);   // event front end

}  // namespace sim
