#include <algorithm>
#include <future>
#include <iomanip>
#include <sstream>

#include <libKEST/fmshare.h>
#include <sim/pair/rig/Headings.h>
#include <sim/pair/rig/PairStatus.h>

using namespace std::chrono_literals;

namespace sim {
namespace {

using Report = std::map<std::string, std::string>;

// A daemon answers at once unless the host is overloaded. For the health report it asks its peer, and would
// wait long for a frozen one.
constexpr auto ANSWER_LIMIT = 15s;
constexpr auto LIMIT_WITHOUT_PEER = 2s;

constexpr int HEADING_WIDTH = 20;
constexpr int COLUMN_WIDTH = 18;

// The test behind a fault that disables failover, in the report of the controller judged: a MAIN judges
// the spare's status, a SPARE its own. The clock is the exception (PairStatus::notTestedYet).
struct TestBehind {
    fmshare::FOFaultType fault;
    const char* heading;
    // The report gives the last measurement, which deactivation does not forget, though it forgets the
    // result: one that shows no shortage means that the test has not run since.
    bool measured;
};
constexpr std::array<TestBehind, 4> TESTS_BEHIND_FAULTS{{
    {fmshare::DISK_FAULT, heading::DISK, true},
    {fmshare::MEMORY_FAULT, heading::MEMORY, true},
    {fmshare::CBUS_FAULT, heading::CONSOLE_BUS, false},
    {fmshare::XNET_FAULT, heading::EXTERNAL_NETWORK, false},
}};

std::string textOf(fmshare::FOFaultType fault) {
    std::ostringstream text;
    text << fault;
    return text.str();
}

// What the machine says of the controller, where the daemon cannot: the docs send the operator to look.
void addMachineState(const Site& site, int sc, Report& report) {
    const Chassis chassis(site.hardware());
    const ControllerState& state = chassis.controller(sc);
    report[heading::POWER] = state.runState == RunState::Off ? "off" : "on";
    switch (state.selfTest) {
        case SelfTest::NotRun: report[heading::SELF_TEST] = "not run"; break;
        case SelfTest::Passed: report[heading::SELF_TEST] = "PASSED"; break;
        case SelfTest::Failed: report[heading::SELF_TEST] = "FAILED"; break;
    }
}

Report ask(const Site& site, int sc, const std::string& call, std::chrono::seconds limit) {
    Report report;
    try {
        for (const std::string& line : split(capture(failoverCall(site, sc, call), {}, limit).out, '\n')) {
            const std::size_t tab = line.find('\t');
            report[line.substr(0, tab)] = line.substr(tab + 1);
        }
    } catch (const std::runtime_error&) {
        // It is down, or went down just now.
    }
    return report;
}

Report askRole(const Site& site, int sc, const std::string& call) {
    Report report = ask(site, sc, call, ANSWER_LIMIT);
    if (report.empty()) report[heading::ROLE] = site.running(sc) ? "UNKNOWN" : "DOWN";
    return report;
}

Report fullReport(const Site& site, int sc, PairStatus::Detail detail) {
    Report report = askRole(site, sc, "state");
    if (detail != PairStatus::Detail::WithHealth) return report;
    if (report.contains(heading::ACTIVATED)) {
        report.merge(ask(site, sc, "health", site.running(peerOf(sc)) ? ANSWER_LIMIT : LIMIT_WITHOUT_PEER));
    }
    if (site.exists()) addMachineState(site, sc, report);
    return report;
}

}  // namespace

Launch failoverCall(const Site& site, int sc, const std::string& call) {
    Launch client = site.inside(sc, {"failover-client", call});
    // Looking at a controller must leave no trace in its log.
    client.environment.emplace_back("QELLOGGER_FILE=/dev/null");
    return client;
}

std::string roleOf(const Site& site, int sc) { return askRole(site, sc, "role")[heading::ROLE]; }

PairStatus::PairStatus(const Site& site, Detail detail) : detail(detail) {
    auto second = std::async(std::launch::async, fullReport, site, 1, detail);
    reports = {fullReport(site, 0, detail), second.get()};
}

std::string PairStatus::value(int sc, const std::string& heading) const {
    const auto found = reports.at(sc).find(heading);
    return found != reports.at(sc).end() ? found->second : "";
}

std::optional<int> PairStatus::theOnly(const std::string& role) const {
    const bool first = value(0, heading::ROLE) == role;
    const bool second = value(1, heading::ROLE) == role;
    if (first == second) return {};
    return first ? 0 : 1;
}

std::string PairStatus::hindrance() const {
    const std::optional<int> main = theOnly("MAIN");
    if (!main && value(0, heading::ROLE) == "MAIN") return "there are two MAINs";
    if (std::string move = roleMove(); !move.empty()) return move;
    if (!main) return "there is no MAIN";
    if (!theOnly("SPARE")) {
        if (value(peerOf(*main), heading::SELF_TEST) == "FAILED") {
            return controllerName(peerOf(*main)) +
                   " failed its power-on self-test, and stays down until that fault is repaired";
        }
        return "there is no SPARE";
    }
    if (value(*main, heading::ACTIVATED) != "yes") return "failover is deactivated";
    if (value(*main, heading::ENABLED) != "yes") {
        return onlyUntestedFaults(*main) ? UNTESTED_SPARE : "failover is disabled";
    }
    if (detail == Detail::WithHealth) {
        // It judges itself, a moment before the MAIN hears of it, and does not answer heartbeats then.
        if (value(peerOf(*main), heading::ENABLED) != "yes") return "the SPARE has disabled failover";
        // Without it the main sends nothing, and the spare drops the checkpoints that it has.
        for (const int sc : {*main, peerOf(*main)}) {
            const std::string i2 = value(sc, heading::I2_NETWORK);
            if (i2 != "PASSED") {
                return controllerName(sc) + "'s I2 network test " +
                       (i2 == "FAILED" ? "FAILED" : "has not passed") +
                       ", so a failover now would lose the checkpoints and the files not yet sent";
            }
        }
    }
    return {};
}

std::string PairStatus::roleMove() const {
    std::string moving = "the MAIN role is moving";
    for (const int sc : {0, 1}) {
        if (value(sc, heading::ROLE) == heading::BECOMING_MAIN) return moving + " to " + controllerName(sc);
    }
    const std::optional<int> spare = theOnly("SPARE");
    if (!spare || value(*spare, heading::ACTIVATED) != "yes" || value(*spare, heading::ENABLED) != "yes")
        return "";
    const int other = peerOf(*spare);
    // Halted, frozen or off: the spare takes the role when the heartbeat has stopped.
    if (value(other, heading::ROLE) == "DOWN") return moving + " to " + controllerName(*spare);
    // Its daemon answers without a role: it has given the role up, or is starting beside the spare; in
    // either case one of them takes it.
    if (value(other, heading::ROLE) == "UNKNOWN" && !value(other, heading::ACTIVATED).empty()) return moving;
    return "";
}

bool PairStatus::onlyUntestedFaults(int main) const {
    const auto untested = [&](int sc) {
        return std::ranges::all_of(faultsOf(sc),
                                   [&](const std::string& fault) { return notTestedYet(sc, fault); });
    };
    // The spare's own list too: it judges itself a moment before the MAIN hears of it.
    return !faultsOf(main).empty() && untested(main) && untested(peerOf(main));
}

Words PairStatus::faultsOf(int sc) const {
    Words faults = split(value(sc, heading::FAULTS), ',');
    for (std::string& fault : faults) fault.erase(0, fault.find_first_not_of(' '));
    return faults;
}

bool PairStatus::suspended(int sc) const { return value(sc, heading::ACTIVATED) == "no"; }

std::string PairStatus::shown(int sc, const std::string& heading) const {
    if (suspended(sc) && std::ranges::find(heading::TESTS, heading) != heading::TESTS.end())
        return "suspended";
    return value(sc, heading);
}

bool PairStatus::notTestedYet(int judge, const std::string& fault) const {
    const bool main = value(judge, heading::ROLE) == "MAIN";
    // Only the main holds a result for the spare's clock.
    if (fault == textOf(fmshare::CLOCK_FAULT))
        return value(judge, main ? heading::PEER_CLOCK : heading::CLOCK) == heading::NOT_TESTED;
    for (const TestBehind& test : TESTS_BEHIND_FAULTS) {
        if (fault != textOf(test.fault)) continue;
        const std::string result = value(main ? peerOf(judge) : judge, test.heading);
        if (result == heading::NOT_TESTED) return true;
        return test.measured && !result.empty() && !result.ends_with(heading::SHORTAGE);
    }
    return false;
}

std::string PairStatus::faultsSeenBy(int sc) const {
    Words faults = faultsOf(sc);
    for (std::string& fault : faults) {
        if (notTestedYet(sc, fault)) fault += " (not tested yet)";
    }
    return join(faults, ", ");
}

bool PairStatus::settled() const {
    const std::optional<int> main = theOnly("MAIN");
    if (!main || !ready() || value(*main, heading::I2_NETWORK) != "PASSED") return false;
    const int spare = peerOf(*main);
    return value(spare, heading::ENABLED) == "yes" && value(spare, heading::FAULTS).empty();
}

std::string PairStatus::table() const {
    std::ostringstream text;
    const auto row = [&](const std::string& heading, const std::string& first, const std::string& second) {
        text << std::left << std::setw(HEADING_WIDTH) << heading << std::setw(COLUMN_WIDTH)
             << (first.empty() ? "-" : first) << (second.empty() ? "-" : second) << '\n';
    };
    row("", controllerName(0), controllerName(1));
    for (const char* heading : heading::ROWS) row(heading, shown(0, heading), shown(1, heading));

    text << '\n';
    // The spare takes the role over whatever it judges of itself meanwhile: the clocks have just come to it.
    const bool moving = !roleMove().empty();
    for (const int sc : {0, 1}) {
        if (suspended(sc) && detail == Detail::WithHealth)
            text << "the tests of " << controllerName(sc) << " are suspended while failover is deactivated\n";
        const std::string faults = moving ? "" : faultsSeenBy(sc);
        if (!faults.empty())
            text << "faults that disable failover, seen by " << controllerName(sc) << ": " << faults << '\n';
    }
    text << (ready() ? "ready" : "not ready: " + hindrance()) << '\n';
    return text.str();
}

}  // namespace sim
