// How long the pair is without a main, and what it costs while nothing happens: in real time, with the
// settings as they are shipped.

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "Figure.h"
#include "scenarios/fixture/Pair.h"

namespace {

using namespace std::chrono_literals;
using test::Controller;
using test::Pair;

constexpr std::chrono::seconds IDLE_TIME = 60s;
constexpr int POWER_LOSSES = 20;  // A call in flight when the power went held one takeover in five up.
constexpr double MOST_SECONDS_WITHOUT_MAIN = 15;
constexpr double NANOSECONDS_PER_SECOND = 1e9;
constexpr double KIB_PER_MIB = 1024;

void require(const testing::AssertionResult& result) {
    if (!result) throw std::runtime_error(result.message());
}

hrtime_t timeOfLast(const Pair& pair, const Controller& sc, const std::string& event) {
    hrtime_t time = 0;
    for (const auto& entry : pair.chassis().journal().entries()) {
        if (entry.sc == sc.number() && entry.event == event) time = entry.time;
    }
    return time;
}

// From an event on the main until its peer has announced itself as the new one.
double secondsWithoutMain(const Pair& pair, const Controller& oldMain, const std::string& event) {
    const Controller& newMain = pair.peerOf(oldMain);
    const hrtime_t start = timeOfLast(pair, oldMain, event);
    const auto announced = [&] { return timeOfLast(pair, newMain, "wix role main"); };
    require(test::waitUntil("there is a new main", [&] { return announced() > start; }));
    return static_cast<double>(announced() - start) / NANOSECONDS_PER_SECOND;
}

double askAboutDaemon(const Controller& sc, const std::string& awkProgram, const std::string& file) {
    return std::stod(
        sc.run({"awk", awkProgram, "/proc/" + std::to_string(sc.pidOf("kest")) + "/" + file}).out);
}

// User and system time, its own and that of its children.
double cpuSeconds(const Controller& sc) {
    return askAboutDaemon(sc, "{ print $14 + $15 + $16 + $17 }", "stat") /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

void measureIdling(const Pair& pair) {
    const std::array before{cpuSeconds(pair.sc0), cpuSeconds(pair.sc1)};
    std::this_thread::sleep_for(IDLE_TIME);

    for (const Controller* sc : {&pair.sc0, &pair.sc1}) {
        const std::string who = "idle kest on the " + sc->role();
        const double share = (cpuSeconds(*sc) - before.at(sc->number())) / IDLE_TIME.count();
        bench::reportFigure((who + ": CPU with its children").c_str(), 100 * share, "% core", 0.5);
        bench::reportFigure((who + ": peak resident memory").c_str(),
                            askAboutDaemon(*sc, "/VmHWM/ { print $2 }", "status") / KIB_PER_MIB, "MiB", 16);
    }
}

// Each time the main loses its power, it is switched on again and comes back as the spare.
void measurePowerLosses(const Pair& pair) {
    double slowest = 0;
    int missed = 0;
    const Controller* oldMain = &pair.sc0;
    for (int loss = 0; loss < POWER_LOSSES; ++loss) {
        require(pair.reactivate());
        oldMain->breakPart("power");
        const double seconds = secondsWithoutMain(pair, *oldMain, "break power");
        std::cout << "power loss " << loss + 1 << " of " << oldMain->name() << ": " << seconds << " s\n"
                  << std::flush;
        slowest = std::max(slowest, seconds);
        missed += seconds > MOST_SECONDS_WITHOUT_MAIN ? 1 : 0;
        oldMain->repair("power");
        oldMain = &pair.peerOf(*oldMain);
    }
    bench::reportFigure("power loss, slowest of 20 in a row, until the new MAIN", slowest, "s",
                        MOST_SECONDS_WITHOUT_MAIN);
    bench::reportFigure("power losses among 20 that left the pair without a MAIN for over 15 s", missed, "",
                        0);
}

}  // namespace

int main() try {
    const Pair pair(1);
    require(pair.up());
    measureIdling(pair);

    require(pair.failOver());
    bench::reportFigure("forced failover, until the new MAIN (12 s are fixed waits)",
                        secondsWithoutMain(pair, pair.sc0, "olm failover Forced Failover"), "s", 13);

    require(pair.reactivate());
    pair.sc1.breakPart("power");
    bench::reportFigure("power loss, until the new MAIN (8 s are fixed waits)",
                        secondsWithoutMain(pair, pair.sc1, "break power"), "s", 15);

    pair.sc1.repair("power");
    measurePowerLosses(pair);
} catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return EXIT_FAILURE;
}
