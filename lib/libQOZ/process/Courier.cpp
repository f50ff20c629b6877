#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <utility>

#include <libQOZ/Courier.h>
#include <platform/base/Status.h>

namespace qel {

class Courier::Errand {
public:
    explicit Errand(std::function<int()> work) : work(std::move(work)) {}

    int run() noexcept {
        try {
            return work();
        } catch (int code) {
            return code;
        } catch (const std::exception&) {
            return Status::NoMemory;
        }
    }

    const std::function<int()> work;
    bool underWay = false;
    std::optional<int> result;        // Until it is given.
    std::atomic<bool> ended = false;  // Whether there is a result, for a look without the mutex.
};

namespace {

using std::chrono::steady_clock;

// How long a caller looks out for its result, and the courier for its next errand, before either sleeps.
// A log line's round trip to its daemon takes some tens of microseconds, and waking a sleeping thread
// costs about as much again on each side: lines sent one after another took twice as long as calls made
// by the caller itself. Looking out gives the processor to any thread that wants it, so that a busy
// machine runs the courier and the daemon rather than a thread that only waits for them.
constexpr std::chrono::microseconds LOOKOUT(100);

template <class Done>
void lookOut(Done done, steady_clock::time_point until) {
    until = std::min(until, steady_clock::now() + LOOKOUT);
    while (!done() && steady_clock::now() < until) sched_yield();
}

// Every courier of the process, which is never destroyed, and what guards the list.
Courier* couriers = nullptr;
std::mutex& listMutex() {
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

}  // namespace

Courier& Courier::make(std::chrono::nanoseconds patience) {
    auto& made = *new Courier(patience);
    const std::scoped_lock lock(listMutex());
    made.next = std::exchange(couriers, &made);
    // The child must neither find a mutex held by a thread that it lacks, nor wait for a courier thread
    // that it does not have.
    [[maybe_unused]] static const int once = pthread_atfork(
        [] {
            listMutex().lock();
            for (Courier* each = couriers; each != nullptr; each = each->next) each->mutex.lock();
        },
        [] {
            for (Courier* each = couriers; each != nullptr; each = each->next) each->mutex.unlock();
            listMutex().unlock();
        },
        [] {
            for (Courier* each = couriers; each != nullptr; each = each->next) each->afterFork();
            listMutex().unlock();
        });
    return made;
}

Courier::Courier(std::chrono::nanoseconds patience) : patience(patience) {}

Courier::Ticket Courier::errand(std::function<int()> work) {
    return std::make_shared<Errand>(std::move(work));
}

std::optional<int> Courier::await(const Ticket& errand) {
    std::unique_lock lock(mutex);
    const auto deadline = steady_clock::now() + patience;
    if (!errand->underWay && !errand->result) {
        const auto free = [&] { return current == nullptr; };
        if (isStuck()) return std::nullopt;
        if (!changed.wait_until(lock, deadline, [&] { return free() || isStuck(); }) || !free()) {
            return std::nullopt;
        }
        if (!running && !start()) {
            // Without a thread of its own the errand is run as it always was: waited for.
            lock.unlock();
            return errand->run();
        }
        errand->underWay = true;
        current = errand;
        handed = true;
        givenUpAt = deadline;
        changed.notify_all();
        lock.unlock();
        lookOut([&] { return errand->ended.load(std::memory_order_acquire); }, deadline);
        lock.lock();
    }
    if (errand == current && !isStuck()) {
        changed.wait_until(lock, std::min(deadline, givenUpAt), [&] { return errand->result.has_value(); });
    }
    errand->ended = false;
    return std::exchange(errand->result, std::nullopt);
}

bool Courier::isStuck() const { return current != nullptr && steady_clock::now() >= givenUpAt; }

// Under the mutex.
bool Courier::start() {
    // Signals are for the threads that the program made for them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const auto serving = [](void* courier) -> void* {
        static_cast<Courier*>(courier)->serve();
        return nullptr;
    };
    running = pthread_create(&thread, &attributes, serving, this) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return running;
}

void Courier::serve() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return current != nullptr; });
        const Ticket errand = current;
        handed = false;
        lock.unlock();
        const int result = errand->run();
        lock.lock();
        errand->result = result;
        errand->ended.store(true, std::memory_order_release);
        errand->underWay = false;
        current.reset();
        changed.notify_all();
        lock.unlock();
        lookOut([&] { return handed.load(std::memory_order_relaxed); }, steady_clock::time_point::max());
        lock.lock();
    }
}

// In the child, whose only thread is the one that forked: the parent's waiters and courier are not there.
void Courier::afterFork() {
    if (current) current->underWay = false;
    current.reset();
    handed = false;
    running = false;
    new (&changed) std::condition_variable;
    mutex.unlock();
}

}  // namespace qel
