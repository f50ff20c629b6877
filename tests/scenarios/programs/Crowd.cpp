// Calls the daemon from many threads at once, each through a proxy of its own, as a program of many threads
// does.
//
//     crowd roles THREADS TIMES PAUSE   each thread asks for the role TIMES times, PAUSE ms apart, and keeps
//                                       its proxy meanwhile; prints the longest wait for an answer in ms and
//                                       how many calls failed
//     crowd push THREADS PATH           each thread pushes PATH again and again, until it is killed

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <libKEST/FailoverMgrProxy.h>
#include <libKEST/FilePropProxy.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

int askForRoles(int threads, int times, milliseconds pause) {
    std::atomic<long> longest = 0;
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
                    const auto asked = steady_clock::now();
                    if (proxy.getRole(role, extCode) != 0) ++failed;
                    const long waited =
                        std::chrono::duration_cast<milliseconds>(steady_clock::now() - asked).count();
                    for (long was = longest; waited > was && !longest.compare_exchange_weak(was, waited);) {
                    }
                }
            });
        }
    }
    std::cout << "longest=" << longest << " failed=" << failed << std::endl;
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
