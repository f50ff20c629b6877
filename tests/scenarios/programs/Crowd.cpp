// Calls the daemon from many threads at once, each through a proxy of its own, as a program of many threads
// does.
//
//     crowd roles THREADS TIMES PAUSE   each thread asks for the role TIMES times, PAUSE ms apart, and keeps
//                                       its proxy meanwhile; prints the longest wait for an answer in ms,
//                                       how many calls failed, and when the slowest began
//     crowd push THREADS PATH           each thread pushes PATH again and again, until it is killed

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libKEST/FailoverMgrProxy.h>
#include <libKEST/FilePropProxy.h>
#include <platform/os/Clock.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

int askForRoles(int threads, int times, milliseconds pause) {
    std::mutex slowestGuard;
    struct Slowest {
        long waited = 0;
        hrtime_t began = 0;  // As the chassis's journal counts.
        int result = 0;
    } slowest;
    std::atomic<int> failed = 0;
    {
        std::vector<std::jthread> askers;
        for (int i = 0; i < threads; ++i) {
            askers.emplace_back([&] {
                FailoverMgrProxy proxy;
                for (int time = 0; time < times; ++time) {
                    if (time > 0) std::this_thread::sleep_for(pause);
                    qel::RoleType role = qel::UNKNOWN_ROLE;
                    int extCode = 0;
                    const hrtime_t began = gethrtime();
                    const auto asked = steady_clock::now();
                    const int result = proxy.getRole(role, extCode);
                    if (result != 0) ++failed;
                    const long waited =
                        std::chrono::duration_cast<milliseconds>(steady_clock::now() - asked).count();
                    const std::scoped_lock guard(slowestGuard);
                    if (waited >= slowest.waited) slowest = {waited, began, result};
                }
            });
        }
    }
    std::cout << "longest=" << slowest.waited << " failed=" << failed << " slowest began at " << slowest.began
              << " with result " << slowest.result << std::endl;
    return failed == 0 ? 0 : 1;
}

[[noreturn]] void pushForever(int threads, const std::string& path) {
    std::vector<std::jthread> pushers;
    for (int i = 0; i < threads; ++i) {
        pushers.emplace_back([&] {
            FilePropProxy proxy;
            for (int extCode = 0;;) proxy.push(path, extCode);
        });
    }
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 4 && words[0] == "roles")
        return askForRoles(std::stoi(words[1]), std::stoi(words[2]), milliseconds(std::stoi(words[3])));
    if (words.size() == 3 && words[0] == "push") pushForever(std::stoi(words[1]), words[2]);
    std::cerr << "usage: crowd roles THREADS TIMES PAUSE | crowd push THREADS PATH\n";
    return 2;
}
