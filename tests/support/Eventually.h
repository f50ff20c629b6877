#pragma once

#include <chrono>
#include <thread>

namespace test {

// Waits in real time until `condition()` holds; false if it does not within `patience`. The patience is
// generous on purpose: it decides only how long a failing test takes.
template <class Condition>
[[nodiscard]] bool eventually(Condition condition, std::chrono::seconds patience = std::chrono::seconds(60)) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (auto pause = 1ms; !condition(); pause = std::min(2 * pause, 100ms)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace test
