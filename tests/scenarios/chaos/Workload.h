#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "scenarios/chaos/Clients.h"

namespace chaos {

// All the clients, each on a thread of its own while they work.
class Workload {
public:
    Workload(const test::Pair& served, int crowd);

    // They work on whichever of these is MAIN.
    void start(const std::vector<const test::Controller*>& controllers);
    // Until each has had a change acknowledged since the start.
    [[nodiscard]] testing::AssertionResult waitUntilAllServed() const;
    // Lets each finish its call.
    void stop();
    // While no fault is drawn and no role moves, a call is answered as soon as on a pair that nothing
    // disturbs; beside faults, as soon as beside the same faults with no hostile user at work.
    void expectQuiet(bool quiet) { calm = quiet; }

    // While they are stopped.
    void check(const test::Controller& main, Promises promises);

    int changesAcknowledged() const { return acknowledged; }
    // The longest that each client waited for one call, in milliseconds.
    std::map<std::string, long> longestCalls() const;

private:
    void work(Client& client, const std::vector<const test::Controller*>& controllers,
              const std::stop_token& stop);

    const test::Pair& pair;
    std::vector<std::unique_ptr<Client>> clients;
    std::atomic<int> acknowledged = 0;
    std::atomic<std::size_t> clientsServed = 0;
    std::atomic<bool> calm = false;
    mutable std::mutex longestGuard;
    std::map<std::string, long> longest;
    std::vector<std::jthread> threads;  // Last, as they use all the rest until they are joined.
};

}  // namespace chaos
