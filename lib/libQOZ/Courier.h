#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qel {

// A thread that runs errands for others, one at a time, so that a caller can stop waiting for one that
// hangs: a door call to a daemon that has been stopped, which nothing else would end. A caller waits at
// most the patience of the courier; an errand still under way then goes on, and whoever asks for it again
// learns its result once it has one. While the courier is stuck with an errand for longer than its
// patience, nobody waits for it at all.
//
// Any thread may call anything. A courier is never destroyed, so that what it runs at the end of the
// process finds it still there; after a fork the child has a courier of its own.
class Courier {
public:
    class Errand;
    using Ticket = std::shared_ptr<Errand>;

    // `patience` is real time: a hung daemon stays hung however fast the machine's clock runs.
    static Courier& make(std::chrono::nanoseconds patience);

    Courier(const Courier&) = delete;
    Courier& operator=(const Courier&) = delete;

    // The work returns its result. It keeps what it needs, since it may outlive its caller's wait.
    static Ticket errand(std::function<int()> work);

    // Runs the errand unless it is under way already, and waits for its result. Null while the errand has
    // not ended. Once its result has been given, the errand may be run again.
    std::optional<int> await(const Ticket& errand);

    // Runs the work, which returns a value, once. Null if it has not ended in time.
    template <class Work>
    auto ask(Work work) -> std::optional<decltype(work())> {
        using Result = decltype(work());
        auto answer = std::make_shared<std::optional<Result>>();
        const Ticket ticket = errand([answer, work = std::move(work)]() mutable {
            *answer = work();
            return 0;
        });
        // The answer is written before the courier reports the end, under its mutex.
        if (!await(ticket)) return std::nullopt;
        return std::move(*answer);
    }

private:
    explicit Courier(std::chrono::nanoseconds patience);

    bool start();
    bool isStuck() const;
    void serve();
    void afterFork();

    const std::chrono::nanoseconds patience;
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;  // The thread was started in this process.
    Ticket current;
    std::atomic<bool> handed = false;                 // Whether `current` waits for the courier to take it.
    std::chrono::steady_clock::time_point givenUpAt;  // When the current errand's first wait ends.
    Courier* next = nullptr;                          // Of all couriers, for a fork.
};

}  // namespace qel
