#include "scenarios/chaos/Operator.h"

#include <algorithm>

#include <sim/pair/rig/PairStatus.h>

namespace chaos {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;
using test::Controller;
using test::Pair;

// A takeover passes through some of the states that call for a reset.
constexpr auto TIME_TO_WATCH = 4s;
// A test that was under way at the last repair can still find its fault and make a MAIN that looked ready
// fail over. The test's end and the health monitor's passes that follow take less than this.
constexpr auto TIME_TO_SETTLE = 4s;

bool hasResigned(const Pair& pair, const Controller& sc) {
    std::string last;
    for (const auto& [time, where, event] : pair.chassis().journal().entries()) {
        if (where == sc.number() && (event.starts_with("olm failover") || event == "started kest"))
            last = event;
    }
    return last.starts_with("olm failover") && sc.role() == "UNKNOWN";
}

// Empty if there is none.
std::string reasonToReset(const Pair& pair, const Controller& sc) {
    if (pair.chassis().controller(sc.number()).runState != sim::RunState::Running) return "halted";
    if (!sc.running()) return {};  // It is booting.
    if (sc.pidOf("wix") == 0) return "no supervisor";
    if (pair.peerOf(sc).role() != "MAIN") return {};
    if (sc.number() == 1 && sc.role() == "MAIN") return "second MAIN";
    // Only a takeover resets it, and its peer was started as MAIN instead.
    return hasResigned(pair, sc) ? "resigned" : "";
}

bool allTestsPass(const sim::PairStatus& status) {
    const std::string table = status.table();
    constexpr std::array signsOfFailure{"FAILED", "(low)", " 0 of ", " 1 of 2 "};
    return status.settled() && table.find("2 of 2 good") != std::string::npos &&
           std::ranges::none_of(signsOfFailure,
                                [&](const char* sign) { return table.find(sign) != std::string::npos; });
}

class Operator {
public:
    Operator(const Pair& attended, Figures& counts) : pair(attended), figures(counts) {}

    // The MAIN, when nothing is left to do.
    const Controller* attend() {
        const bool firstInOrder = watch(pair.sc0);
        if (!watch(pair.sc1) || !firstInOrder) return nullptr;

        const sim::PairStatus status(pair.site(), sim::PairStatus::Detail::WithHealth);
        const std::optional<int> main = status.theOnly("MAIN");
        if (!main || !status.theOnly("SPARE")) return nullptr;
        if (allTestsPass(status)) return &pair.sc(*main);
        if (!status.ready()) pair.sc(*main).run({"timeout", "30", "probe", "activate"});
        return nullptr;
    }

private:
    bool watch(const Controller& sc) {
        auto& [reason, since] = troubles.at(sc.number());
        if (const std::string now = reasonToReset(pair, sc); now != reason) {
            reason = now;
            since = steady_clock::now();
        }
        if (reason.empty()) return true;
        if (steady_clock::now() - since > TIME_TO_WATCH) {
            pair.chassis().journal().record(sc.number(), "** reset by the operator: " + reason);
            ++figures["resets by the operator: " + std::exchange(reason, "")];
            sc.reset();
        }
        return false;
    }

    struct Trouble {
        std::string reason;
        steady_clock::time_point since;
    };

    const Pair& pair;
    Figures& figures;
    std::array<Trouble, qel::SC_COUNT> troubles;
};

}  // namespace

const Controller* restoreService(const Pair& pair, Figures& figures) {
    Operator onDuty(pair, figures);
    const Controller* main = nullptr;
    steady_clock::time_point readySince;
    EXPECT_TRUE(test::waitUntil("the repaired pair is ready, and stays so", [&] {
        const Controller* found = onDuty.attend();
        if (found == nullptr || found != main) {
            main = found;
            readySince = steady_clock::now();
            return false;
        }
        return steady_clock::now() - readySince >= TIME_TO_SETTLE;
    })) << sim::PairStatus(pair.site(), sim::PairStatus::Detail::WithHealth).table();
    return main;
}

}  // namespace chaos
