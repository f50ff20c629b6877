#pragma once

#include <atomic>

namespace propagation {

// Tells other threads that a piece of work is under way, however that work ends.
class Running {
public:
    class Scope {
    public:
        explicit Scope(Running& work) : running(work) { ++running.begun; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() {
            ++running.ended;
            running.ended.notify_all();
        }

    private:
        Running& running;
    };

    explicit operator bool() const {
        const unsigned endedBefore = ended;
        return begun != endedBefore;
    }

    // Until the next end, if any is to come; what begins meanwhile is not waited for.
    void awaitEnd() const {
        const unsigned endedBefore = ended;
        if (begun != endedBefore) ended.wait(endedBefore);
    }

private:
    std::atomic<unsigned> begun = 0;
    std::atomic<unsigned> ended = 0;
};

}  // namespace propagation
