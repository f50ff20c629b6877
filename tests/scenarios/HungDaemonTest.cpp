// A sibling daemon that stops answering, without dying, holds up no role change.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>

#include "scenarios/Roles.h"

namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;

std::int64_t now() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Line {
    std::int64_t loggedAt;
    std::string text;
};

// The daemon's lines, as they reached the log daemon, with the moment at which each was logged.
std::vector<Line> linesOfKest(const std::string& log) {
    static const std::regex heading(R"( kest\[[0-9]+\][^:]*: \[[0-9]+ ([0-9]+) [^\]]*\] (.*))");
    std::vector<Line> lines;
    for (std::sregex_iterator match(log.begin(), log.end(), heading), end; match != end; ++match) {
        lines.push_back({std::stoll((*match)[1]), (*match)[2]});
    }
    return lines;
}

using HungDaemon = Scenario;

TEST_F(HungDaemon, StoppedLogDaemonOnTheSpareHoldsUpNoTakeoverAndGetsItsLinesInOrderLater) {
    ASSERT_TRUE(up());
    const std::int64_t stopped = now();
    sc1.signal("zul", SIGSTOP);
    sc0.breakPart("power");
    const testing::AssertionResult tookOver = sc1.waitForRole("MAIN");
    const std::int64_t continued = now();
    sc1.signal("zul", SIGCONT);
    ASSERT_TRUE(tookOver) << "the takeover waited for the log daemon";

    // Every line of the takeover arrives once, in the order in which its thread logged it.
    ASSERT_TRUE(sc1.waitForLog("SC configured as Main"));
    std::vector<std::string> meanwhile;
    for (const Line& line : linesOfKest(sc1.log())) {
        if (line.loggedAt > stopped && line.loggedAt < continued) meanwhile.push_back(line.text);
    }
    const std::vector<std::string> takeover{
        "Checking for SC heartbeat interrupts", "Not detecting remote SC's heartbeat interrupts",
        "Reset the remote SC", "Taking over main role because remote SC is unresponsive or down",
        "SC configured as Main"};
    auto from = meanwhile.begin();
    for (const std::string& step : takeover) {
        EXPECT_THAT(meanwhile, Contains(HasSubstr(step)).Times(1)) << step;
        from = std::find_if(from, meanwhile.end(),
                            [&](const std::string& text) { return text.find(step) != std::string::npos; });
        EXPECT_NE(from, meanwhile.end()) << step << " came too early or not at all:\n" << sc1.log();
    }
}

}  // namespace
}  // namespace test
