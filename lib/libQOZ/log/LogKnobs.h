#pragma once

#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include <libQOZ/MsgParts.h>
#include <platform/os/Cancellation.h>

// What the logger knows about one thread.
struct LogKnobs_t {
    std::optional<MsgParts_t> captured;
    qel::DomainID_t domain = qel::PLATFORM;
    DomainMsgType type = DomainMsgType::Messages;
    bool busy = false;
    bool capture = false;
};

namespace qel {

// It has no destructor, and so is still there for whoever logs while the thread ends.
inline constinit thread_local LogKnobs_t logKnobs;

// While it lives, what the calling thread logs is queued, and the thread cannot be cancelled.
class InsideLogger {
public:
    InsideLogger() = default;
    InsideLogger(const InsideLogger&) = delete;
    InsideLogger& operator=(const InsideLogger&) = delete;
    ~InsideLogger() { logKnobs.busy = wasBusy; }

private:
    const CancellationDeferred uncancellable;
    const bool wasBusy = std::exchange(logKnobs.busy, true);
};

// Does the work of a log call, which never disturbs its caller: errno stays, and a message for which
// there is no memory, or whose door client throws, is lost.
template <class Work>
void withoutDisturbing(Work work) noexcept {
    const int error = errno;
    try {
        work();
    } catch (const std::exception&) {
    } catch (int) {
    }
    errno = error;
}

}  // namespace qel
