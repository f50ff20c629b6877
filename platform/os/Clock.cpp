/*
 * Reads the steady clock and scales waiting times by a process-wide speed factor. gethrtime is not
 * scaled.
 */
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <platform/os/Cancellation.h>
#include <platform/os/Clock.h>

using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;

hrtime_t gethrtime() { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count(); }

namespace qel {
namespace {

double speedOfThisMachine() {
    const char* setting = std::getenv("QEL_CLOCK_SPEED");
    const double factor = setting != nullptr ? std::strtod(setting, nullptr) : 1;
    // Text that is not a number parses as 0 and falls back to 1, as do negative values.
    return factor > 0 ? factor : 1;
}

std::atomic<double>& speed() {
    // Set on first use, so later changes to the environment have no effect.
    static std::atomic<double> factor = speedOfThisMachine();
    return factor;
}

}  // namespace

double clockSpeed() { return speed(); }

void setClockSpeed(double factor) { speed() = factor; }

Deadline deadlineAfter(nanoseconds duration) {
    // At speed 10, five seconds end after 500 ms. Deadlines already made keep their time when the
    // speed changes.
    return steady_clock::now() + duration_cast<nanoseconds>(duration / clockSpeed());
}

void sleepFor(nanoseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wokenOnlyByCancellation;
    std::unique_lock lock(mutex);
    // Nothing notifies this local condition, and the false predicate sends spurious wake-ups back
    // to waiting.
    wokenOnlyByCancellation.wait_until(lock, cancellationToken(), deadlineAfter(duration),
                                       [] { return false; });
    testCancel();
}

}  // namespace qel
