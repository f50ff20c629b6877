#include "scenarios/chaos/Workload.h"

#include <algorithm>

#include <platform/os/Clock.h>

namespace chaos {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr auto PAUSE = 150ms;

// Far longer than any storm, and shorter than the time after which the fixture ends a command.
constexpr auto HANG = 120s;
// Several times the longest that an honest client's call took with no hostile user at work, in 220 faults
// of six seeds: 94 ms on a quiet pair, and beside faults 5 s, a proxy's wait for a daemon that is starting
// again. So a busy host does not pass for a hostile user. On a quiet pair a crowd of threads is answered at
// once, as each has a connection of its own.
constexpr auto ANSWERED_QUIETLY = 3s;
constexpr auto ANSWERED = 20s;

// The spare, whichever is not `main`, lost its power between these times.
bool sparePowerBroke(const test::Pair& pair, const test::Controller& main, hrtime_t from, hrtime_t to) {
    return std::ranges::any_of(pair.chassis().journal().entries(), [&](const sim::Journal::Entry& entry) {
        return entry.sc != main.number() && entry.sc != sim::Journal::CHASSIS &&
               entry.event == "break power" && entry.time >= from && entry.time <= to;
    });
}

}  // namespace

Workload::Workload(const test::Pair& served, int crowd) : pair(served), clients(makeDataClients(served)) {
    clients.push_back(makeCommandClient(served));
    clients.push_back(makeCrowdClient(crowd));
}

void Workload::start(const std::vector<const test::Controller*>& controllers) {
    clientsServed = 0;
    for (const auto& client : clients) {
        threads.emplace_back(
            [=, this, &client](const std::stop_token& stop) { work(*client, controllers, stop); });
    }
}

testing::AssertionResult Workload::waitUntilAllServed() const {
    return test::waitUntil("every client has been served",
                           [this] { return clientsServed == clients.size(); });
}

void Workload::stop() {
    for (std::jthread& thread : threads) thread.request_stop();
    threads.clear();
}

void Workload::check(const test::Controller& main, Promises promises) {
    for (const auto& client : clients) client->check(main, promises);
}

std::map<std::string, long> Workload::longestCalls() const {
    const std::scoped_lock guard(longestGuard);
    return longest;
}

void Workload::work(Client& client, const std::vector<const test::Controller*>& controllers,
                    const std::stop_token& stop) {
    for (bool served = false; !stop.stop_requested(); std::this_thread::sleep_for(PAUSE)) {
        for (const test::Controller* sc : controllers) {
            if (pair.chassis().controller(sc->number()).role != TORK_MAIN) continue;
            const auto begun = steady_clock::now();
            const hrtime_t from = gethrtime();
            const bool quietAtFirst = calm;
            if (client.change(*sc)) {
                ++acknowledged;
                if (!std::exchange(served, true)) ++clientsServed;
            }
            const auto took = steady_clock::now() - begun;
            EXPECT_TRUE(took < HANG) << "hang: a client's call on " << sc->name();
            const long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
            const bool quiet = quietAtFirst && calm;
            std::chrono::milliseconds bound = quiet ? ANSWERED_QUIETLY : ANSWERED;
            if (!quiet && took >= bound && sparePowerBroke(pair, *sc, from, gethrtime()))
                bound += client.besideSparePowerLoss();
            EXPECT_TRUE(took < bound)
                << "slow: a call of " << client.name() << " on " << sc->name() << " took " << milliseconds
                << " ms" << (quiet ? " on a quiet pair" : "");
            const std::scoped_lock guard(longestGuard);
            long& longestOfClient = longest[client.name() + (quiet ? ", quiet" : "")];
            longestOfClient = std::max(longestOfClient, milliseconds);
        }
    }
}

}  // namespace chaos
