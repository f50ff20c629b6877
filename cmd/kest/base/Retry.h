#pragma once

#include <chrono>

#include <libQOZ/Log.h>
#include <platform/base/Status.h>
#include <platform/os/Clock.h>

// For answers that the daemon cannot go on without: ask every 10 s, for as long as it takes. The waits
// are cancellation points.

inline constexpr std::chrono::seconds RETRY_INTERVAL(10);

// The other daemon is not up yet, or has just restarted.
inline bool isUnavailable(int result) {
    return result == Status::ServerGone || result == Status::ServerRestarted;
}

inline bool isUnavailableOrLocked(int result) { return isUnavailable(result) || result == LOCK_TIMEOUT; }

// The first result of `call()` that is not `transient`. `announce()` runs before each wait.
template <class Announce, class Call>
int retryWhile(bool (*transient)(int), Announce announce, Call call) {
    int result = call();
    while (transient(result)) {
        announce();
        qel::sleepFor(RETRY_INTERVAL);
        result = call();
    }
    return result;
}

template <class Call>
int retryWhileUnavailable(qel::LogFormat waiting, Call call) {
    return retryWhile(
        isUnavailable, [&] { QEL_LOG(Severity::Info, waiting); }, call);
}

template <class Call>
int retryWhileUnavailableOrLocked(qel::LogFormat waiting, Call call) {
    return retryWhile(
        isUnavailableOrLocked, [&] { QEL_LOG(Severity::Info, waiting); }, call);
}
