#include "scenarios/chaos/Workload.h"

namespace chaos {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr auto PAUSE = 150ms;

// Far longer than any storm, and shorter than the time after which the fixture ends a command.
constexpr auto HANG = 120s;

}  // namespace

Workload::Workload(const test::Pair& served) : pair(served), clients(makeDataClients(served)) {
    clients.push_back(makeCommandClient(served));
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

void Workload::work(Client& client, const std::vector<const test::Controller*>& controllers,
                    const std::stop_token& stop) {
    for (bool served = false; !stop.stop_requested(); std::this_thread::sleep_for(PAUSE)) {
        for (const test::Controller* sc : controllers) {
            if (pair.chassis().controller(sc->number()).role != TORK_MAIN) continue;
            const auto begun = steady_clock::now();
            if (client.change(*sc)) {
                ++acknowledged;
                if (!std::exchange(served, true)) ++clientsServed;
            }
            EXPECT_TRUE(steady_clock::now() - begun < HANG) << "hang: a client's call on " << sc->name();
        }
    }
}

}  // namespace chaos
