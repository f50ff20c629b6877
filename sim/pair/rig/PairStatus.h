#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include <sim/pair/rig/Site.h>

// What the controllers' failover daemons say of themselves. Asking takes a bounded time, whatever state
// they are in.

namespace sim {

// How to make one call of failover-client on a controller. Throws if that is not running.
Launch failoverCall(const Site& site, int sc, const std::string& call);

// "MAIN" or "SPARE"; "DOWN" if the controller is off, halted or frozen; else "UNKNOWN".
std::string roleOf(const Site& site, int sc);

class PairStatus {
public:
    enum class Detail { Roles, WithHealth };

    explicit PairStatus(const Site& site, Detail detail = Detail::Roles);

    // The controller that has this role, if exactly one has.
    std::optional<int> theOnly(const std::string& role) const;

    // Why the pair could not fail over now; empty if it is ready.
    std::string hindrance() const;
    bool ready() const { return hindrance().empty(); }
    // Ready, the MAIN has seen the SPARE over I2, and the SPARE agrees. Until then a test that began before
    // the SPARE was there may still fail, and disable failover for a moment. Needs Detail::WithHealth.
    bool settled() const;

    std::string table() const;

private:
    std::string value(int sc, const std::string& heading) const;

    std::array<std::map<std::string, std::string>, qel::SC_COUNT> reports;
};

}  // namespace sim
