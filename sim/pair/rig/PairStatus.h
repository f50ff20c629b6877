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

// "MAIN", "SPARE" or "BECOMING MAIN"; "DOWN" if the controller is off, halted or frozen; else "UNKNOWN".
std::string roleOf(const Site& site, int sc);

class PairStatus {
public:
    enum class Detail { Roles, WithHealth };

    // The hindrance while the only faults are of tests that have not run yet.
    static constexpr const char* UNTESTED_SPARE = "failover is disabled until the spare's tests have run";

    explicit PairStatus(const Site& site, Detail detail = Detail::Roles);

    // The controller that has this role, if exactly one has.
    std::optional<int> theOnly(const std::string& role) const;

    // Why the pair could not fail over now without losing what the README promises; empty if it is ready.
    // With Detail::Roles that judges the roles and the MAIN's failover switches only; with
    // Detail::WithHealth also whether the SPARE has failover enabled, and the I2 network, without which the
    // spare holds no checkpoint.
    std::string hindrance() const;
    bool ready() const { return hindrance().empty(); }
    // Ready, the MAIN has seen the SPARE over I2, and the SPARE agrees. Until then a test that began before
    // the SPARE was there may still fail, and disable failover for a moment. Needs Detail::WithHealth.
    bool settled() const;

    std::string table() const;

private:
    std::string value(int sc, const std::string& heading) const;
    // As the table shows it.
    std::string shown(int sc, const std::string& heading) const;
    // Its tests are suspended: what they last found is out of date.
    bool suspended(int sc) const;
    // Whether a fault that `judge` lists comes from a test that has not run yet, as far as the reports
    // tell: the daemon's service gives a result for the clocks, and for disk and memory only what was
    // last measured.
    bool notTestedYet(int judge, const std::string& fault) const;
    // Says so while the MAIN role is on its way: a controller is taking it, or a SPARE with failover
    // activated and enabled is beside one that has given the role up or is down. Else empty.
    std::string roleMove() const;
    // The MAIN lists faults, and each that either controller lists comes from a test that has not run yet.
    bool onlyUntestedFaults(int main) const;
    // The texts of the disabling faults that it lists.
    Words faultsOf(int sc) const;
    // Its list of disabling faults, each told apart from one whose test has not run yet.
    std::string faultsSeenBy(int sc) const;

    Detail detail;
    std::array<std::map<std::string, std::string>, qel::SC_COUNT> reports;
};

}  // namespace sim
