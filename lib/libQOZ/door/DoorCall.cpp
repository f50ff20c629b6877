// A client's call, with its retries.

#include <algorithm>
#include <limits>

#include <libQOZ/DDCache.h>
#include <libQOZ/DoorClient.h>
#include <libQOZ/Log.h>
#include <platform/os/Clock.h>

#include "CallState.h"
#include "ServerWatch.h"

using namespace std::chrono_literals;

namespace {

constexpr timespec DEFAULT_DELAY{0, 125'000'000};
constexpr timespec RESTART_DELAY{0, 500'000'000};
constexpr auto WAIT_AFTER_RESTART = 5s;

// Where a growing delay stops, so that it never overflows into a short one.
constexpr std::int64_t LONGEST_DELAY_SECONDS = std::numeric_limits<std::int32_t>::max();

timespec multiplied(timespec delay, unsigned factor) {
    const std::int64_t nanos = std::int64_t{delay.tv_nsec} * factor;
    const std::int64_t seconds = std::min<std::int64_t>(delay.tv_sec, LONGEST_DELAY_SECONDS) * factor +
                                 nanos / DoorClient::nanosPerSecond;
    return {std::min(seconds, LONGEST_DELAY_SECONDS), nanos % DoorClient::nanosPerSecond};
}

// Or lets the thread do it that is already about to.
void reopen(DDCache& door) {
    if (door.DDInvalidate() != 0) return;
    door.DDUpdate();
    door.DDValidate();
}

// Of the threads that found a descriptor stale, the late ones find it replaced.
void reopenIfStale(DDCache& door) {
    door_info_t info;
    if (door_info(door.DDValue(), &info) != 0 || info.serverPid < 0) reopen(door);
}

}  // namespace

class DoorClient::Call {
public:
    Call(const DoorClient& caller, DoorCallState_t& threadState)
        : client(caller), state(threadState), door(caller.entry) {}

    int run(unsigned retries, timespec& delay, unsigned factor) {
        Outcome outcome = attempt();
        unsigned retried = 0;
        for (; retried < retries && isWorthRetrying(outcome); ++retried) {
            backOff(delay, factor);
            if (outcome.error == EBADF) reopenIfStale(door);
            outcome = attempt();
        }
        if (outcome.error == 0) return outcome.status;

        if (retries == 0) reopen(door);
        if (outcome.error == EBADF && client.monitorsServer && retried < retries)
            return Status::ServerRestarted;
        door.release();  // The logger may call the same door.
        QEL_LOG(Severity::Warning, DOOR_CALL_FAILED, door.path(), retried, outcome.error);
        return outcome.error;
    }

private:
    // An errno value if the call did not get through, else its status.
    struct Outcome {
        int error = 0;
        int status = Status::Ok;
    };

    bool isWorthRetrying(Outcome outcome) const {
        if (outcome.error == EBADF) return !client.monitorsServer;
        return outcome.error == EINTR || outcome.error == EAGAIN || outcome.status == Status::NoSuchObject;
    }

    void backOff(timespec& delay, unsigned factor) {
        delay = multiplied(delay, factor);
        door.release();
        qel::sleepFor(std::chrono::seconds(delay.tv_sec) + std::chrono::nanoseconds(delay.tv_nsec));
    }

    Outcome attempt() {
        state.reply.discard();
        const int descriptor = door.DDValue();
        if (client.sendsHeartbeat || client.monitorsServer) {
            const int server = qel::monitorServer(descriptor);
            if (server != Status::Ok && client.monitorsServer) {
                if (server == Status::ServerGone) reopen(door);
                return {.status = Status::ServerRestarted};
            }
        }
        if (client.sendsHeartbeat) {
            if (const int error = qel::announceOnce(descriptor); error != 0) return {.error = error};
        }
        return sendRequest();
    }

    // Through the descriptor that DDValue gave, without reading its file again.
    Outcome sendRequest() {
        Outcome outcome{state.reply.call(door.address(), state.request.data(), state.request.descriptors())};
        if (outcome.error == 0 && getReturn(outcome.status) != Status::Ok) outcome.status = Status::NoData;
        return outcome;
    }

    const DoorClient& client;
    DoorCallState_t& state;
    DDCache door;
};

int DoorClient::doorCall(unsigned retries, timespec* delay, unsigned factor) const {
    DoorCallState_t* state = DoorCallState_t::find();
    if (state == nullptr || state->request.data().empty()) return Status::NoData;
    state->stage = DoorCallState_t::Stage::Sent;
    state->setObjectID(objectID);

    timespec ownDelay = DEFAULT_DELAY;
    return Call(*this, *state).run(retries, delay != nullptr ? *delay : ownDelay, factor);
}

int DoorClient::MakeDoorCall() const {
    const qel::RetryThrowReturn mode = whenRestarted;
    timespec delay = RESTART_DELAY;
    int result = doorCall(2, &delay, 1);
    if (result == Status::ServerRestarted && mode == qel::RETRY) {
        qel::sleepFor(WAIT_AFTER_RESTART);
        result = doorCall(3, &delay, 3);
    }
    if (result == Status::ServerRestarted) {
        qel::sleepFor(WAIT_AFTER_RESTART);
        if (mode == qel::THROW) throw int{Status::ServerRestarted};
    }
    return result;
}
