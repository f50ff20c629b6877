#include <future>
#include <iomanip>
#include <sstream>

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
    if (detail == PairStatus::Detail::WithHealth && report.contains(heading::ACTIVATED)) {
        report.merge(ask(site, sc, "health", site.running(peerOf(sc)) ? ANSWER_LIMIT : LIMIT_WITHOUT_PEER));
    }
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

PairStatus::PairStatus(const Site& site, Detail detail) {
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
    if (!main) return value(0, heading::ROLE) == "MAIN" ? "there are two MAINs" : "there is no MAIN";
    if (!theOnly("SPARE")) return "there is no SPARE";
    if (value(*main, heading::ACTIVATED) != "yes") return "failover is deactivated";
    if (value(*main, heading::ENABLED) != "yes") return "failover is disabled";
    return {};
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
    for (const char* heading : heading::ROWS) row(heading, value(0, heading), value(1, heading));

    text << '\n';
    for (const int sc : {0, 1}) {
        const std::string faults = value(sc, heading::FAULTS);
        if (!faults.empty())
            text << "faults that disable failover, seen by " << controllerName(sc) << ": " << faults << '\n';
    }
    text << (ready() ? "ready" : "not ready: " + hindrance()) << '\n';
    return text.str();
}

}  // namespace sim
