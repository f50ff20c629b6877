#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libQOZ/Courier.h>
#include <libQOZ/MsgParts.h>

#include "LogKnobs.h"

class ZULProxyMsg;

namespace qel {

// How long a log call waits for the log daemon. A daemon that has been stopped must not stop with it a
// takeover that logs as it goes; what it has not answered by then counts as not delivered.
inline constexpr std::chrono::milliseconds LOG_DAEMON_PATIENCE{500};

// Makes every call to the log daemon, so that none waits longer than LOG_DAEMON_PATIENCE.
Courier& logDaemonCourier();

// Whether the settings come from the log daemon rather than from the file.
bool settingsFromLogDaemon();

// What the log daemon, or the settings file, answers; null if the daemon's answer did not come in time.
// What is logged while asking is queued.
template <class Ask>
auto askForSettings(Ask ask) -> std::optional<decltype(ask())> {
    if (!settingsFromLogDaemon()) return ask();
    return logDaemonCourier().ask([ask] {
        const InsideLogger inside;
        return ask();
    });
}

// Whether a line for this output is handed to the log daemon instead of being written here.
bool throughLogDaemon(std::string_view output);

// A finished line on its way to its output. A line for the log daemon that is still on its way when the
// wait ends stays on its way: the next attempt waits for that handing over again, and so the line is
// neither sent twice nor overtaken by those behind it.
class Delivery {
public:
    // Null, and logged, if there is no memory for it.
    static std::optional<Delivery> of(const char* line, DomainID_t domain, DomainMsgType type,
                                      std::string output);

    // True once the line is out.
    bool attempt();

    // From now on the line goes to `output`, unless it is on its way to the old one.
    void redirect(const std::string& output);

    // Whether it is still on its way to an output other than `output`, so that the lines behind it need
    // not wait for it.
    bool isOnItsWayElsewhere(const std::string& output) const { return onItsWay && output != this->output; }

private:
    Delivery(std::shared_ptr<ZULProxyMsg> line, std::string output);

    std::shared_ptr<ZULProxyMsg> line;
    std::string output;
    Courier::Ticket handing;  // To the log daemon.
    bool onItsWay = false;
};

}  // namespace qel
