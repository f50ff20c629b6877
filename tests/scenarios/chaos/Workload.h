#pragma once

#include <atomic>
#include <thread>

#include "scenarios/chaos/Clients.h"

namespace chaos {

// All the clients, each on a thread of its own while they work.
class Workload {
public:
    explicit Workload(const test::Pair& served);

    // They work on whichever of these is MAIN.
    void start(const std::vector<const test::Controller*>& controllers);
    // Until each has had a change acknowledged since the start.
    [[nodiscard]] testing::AssertionResult waitUntilAllServed() const;
    // Lets each finish its call.
    void stop();

    // While they are stopped.
    void check(const test::Controller& main, Promises promises);

    int changesAcknowledged() const { return acknowledged; }

private:
    void work(Client& client, const std::vector<const test::Controller*>& controllers,
              const std::stop_token& stop);

    const test::Pair& pair;
    std::vector<std::unique_ptr<Client>> clients;
    std::atomic<int> acknowledged = 0;
    std::atomic<std::size_t> clientsServed = 0;
    std::vector<std::jthread> threads;
};

}  // namespace chaos
