// What a small door call costs, beside the least that a call between two processes can cost.

#include <sched.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <libQOZ/DoorClient.h>
#include <platform/os/UniqueFd.h>

#include "Figure.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned OBJECT = 1;
constexpr int CALLS_PER_ROUND = 500;
constexpr int ROUNDS = 101;
// The most that a door call may take as a multiple of the bare round trip: medians of 12 us and 10
// us give 1.2 and meet it.
constexpr double MARK = 1.3;

// Kept per thread, so that countAllocations sees what its own thread allocates and nothing that
// another thread does.
thread_local long allocations = 0;

void addOne() {
    int number = 0;
    DoorService::getParam(number);
    DoorService::setReturn(number + 1);
    DoorService::doorReturn();
}

class Door {
public:
    Door() { client.doorClientInit(path.c_str(), OBJECT); }

    // Aborts on a failure or a wrong sum, so that a broken call cannot pass for a quick one.
    void call() const {
        int result = 0;
        DoorClient::setMethodID(1);
        DoorClient::setParam(1);
        if (client.doorCall() != 0 || DoorClient::getReturn(result) != 0 || result != 2) std::abort();
    }

private:
    // The order of these members matters: the path is made from the directory, the server is given
    // the path, and the constructor's body then hands it to the client. Destruction runs the other
    // way, so the directory goes last.
    const test::TempDir dir;
    const std::string path = dir / "door";
    const test::ServerProcess server{path, OBJECT, addOne};
    DoorClient client;
};

// A process that does nothing but send back what it reads.
class BareSocket {
public:
    void call() const {
        Message message{};
        if (write(ends[0].get(), &message, sizeof message) < 0 ||
            read(ends[0].get(), &message, sizeof message) <= 0)
            std::abort();
    }

private:
    using Message = std::array<int, 3>;

    static std::array<qel::UniqueFd, 2> connectedPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
        return {qel::UniqueFd(fds[0]), qel::UniqueFd(fds[1])};
    }

    int echo() const {
        for (Message message; read(ends[1].get(), &message, sizeof message) > 0;) {
            if (write(ends[1].get(), &message, sizeof message) < 0) break;
        }
        return 0;
    }

    // Must stay ahead of the server, whose process runs echo() on ends[1] and so needs the pair to
    // be open when it starts.
    const std::array<qel::UniqueFd, 2> ends = connectedPair();
    const test::ChildProcess server{[this] { return echo(); }};
};

template <class Peer>
double microsecondsPerCall(const Peer& peer) {
    // The clock is read twice a round and not at each call, which spreads its cost: 5,000 us for
    // 500 calls make 10 us per call.
    const auto start = Clock::now();
    for (int i = 0; i < CALLS_PER_ROUND; ++i) peer.call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / CALLS_PER_ROUND;
}

// The two take turns, so that the machine's other work weighs on both alike.
void compareWithBareSocket(const std::string& placement) {
    const BareSocket bare;
    const Door door;
    std::vector<double> bareTimes;
    std::vector<double> doorTimes;
    for (int round = 0; round < ROUNDS; ++round) {
        bareTimes.push_back(microsecondsPerCall(bare));
        doorTimes.push_back(microsecondsPerCall(door));
    }
    bench::reportFigure(("bare socket round trip, " + placement).c_str(), bench::median(bareTimes), "us");
    bench::reportFigure(("door call, " + placement).c_str(), bench::median(doorTimes), "us");
    bench::reportFigure(("door call / bare round trip, " + placement).c_str(),
                        bench::median(doorTimes) / bench::median(bareTimes), "times", MARK);
}

void compareOnOneCore() {
    cpu_set_t all;
    cpu_set_t one{};
    sched_getaffinity(0, sizeof all, &all);
    CPU_SET(sched_getcpu(), &one);
    // Pinned before the peers are made, so that their processes inherit the mask and both sides of
    // a call share the core.
    sched_setaffinity(0, sizeof one, &one);
    compareWithBareSocket("one core");
    // Without this the later comparison, reported as unpinned, would still run on one core.
    sched_setaffinity(0, sizeof all, &all);
}

void countAllocations() {
    const Door door;
    // Whatever a first call sets up is thereby left out of the count.
    door.call();
    const long before = allocations;
    for (int i = 0; i < CALLS_PER_ROUND; ++i) door.call();
    // With a mark of 0, one allocation in 500 calls already misses it: the average is 0.002,
    // though the table shows 0.00.
    bench::reportFigure("allocations of a client in a warm door call",
                        static_cast<double>(allocations - before) / CALLS_PER_ROUND, "", 0);
}

void measureThroughput(int clients) {
    const Door door;
    std::atomic<long> calls = 0;
    const auto start = Clock::now();
    {
        // Leaving this scope asks each thread in turn to stop and joins it, so the count is final
        // before it is read. Calls made meanwhile are counted, and the clock is read after the
        // last join, so they are timed too.
        std::vector<std::jthread> threads(clients);
        for (std::jthread& thread : threads) {
            thread = std::jthread([&](const std::stop_token& token) {
                for (; !token.stop_requested(); ++calls) door.call();
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    bench::reportFigure(("door calls, clients: " + std::to_string(clients)).c_str(),
                        static_cast<double>(calls) / elapsed.count(), "/s");
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size)) return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

int main() {
    compareOnOneCore();
    compareWithBareSocket("unpinned");
    countAllocations();
    for (const int clients : {1, 4, 16}) measureThroughput(clients);
}
