#pragma once

#include <platform/os/Clock.h>

// Tells whether a time has passed on the machine's clock. For one thread.
class QELTimer {
public:
    void start(const long& seconds, const long& microseconds) {
        deadline =
            qel::deadlineAfter(std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds));
    }

    bool expired() const { return std::chrono::steady_clock::now() >= deadline; }

private:
    qel::Deadline deadline;
};
