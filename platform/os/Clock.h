#pragma once

#include <chrono>
#include <cstdint>

// The machine's clock, through which every sleep and timer of the system goes. It runs faster than real
// time by a factor that is 1 unless the machine sets QEL_CLOCK_SPEED. Time-outs of real I/O, file times
// and the time of day are not scaled.

using hrtime_t = std::int64_t;

// Real nanoseconds since some moment in the past; never goes back.
hrtime_t gethrtime();

namespace qel {

using Deadline = std::chrono::steady_clock::time_point;

double clockSpeed();
void setClockSpeed(double factor);

// The real moment at which `duration` will have passed on the machine's clock.
Deadline deadlineAfter(std::chrono::nanoseconds duration);

// Signals do not shorten it. A cancellation point (Cancellation.h).
void sleepFor(std::chrono::nanoseconds duration);

}  // namespace qel
