#include "Delivery.h"

#include <libQOZ/Log.h>
#include <libQOZ/LogService.h>
#include <libQOZ/ZULProxyMsg.h>

#include "Words.h"

namespace qel {

Courier& logDaemonCourier() {
    static Courier& courier = Courier::make(LOG_DAEMON_PATIENCE);
    return courier;
}

bool settingsFromLogDaemon() { return LogService::getServiceType() == LogService::PROXY_SERVICE; }

bool throughLogDaemon(std::string_view output) {
    return settingsFromLogDaemon() && sameWord(output, MSGDAEMON_OUTPUT);
}

std::optional<Delivery> Delivery::of(const char* line, DomainID_t domain, DomainMsgType type,
                                     std::string output) {
    return reportingAllocationFailure("ZULProxyMsg", std::optional<Delivery>(), [&] {
        auto proxy = std::make_shared<ZULProxyMsg>(line, domain, type, output.c_str());
        return std::optional(Delivery(std::move(proxy), std::move(output)));
    });
}

Delivery::Delivery(std::shared_ptr<ZULProxyMsg> line, std::string output)
    : line(std::move(line)), output(std::move(output)) {}

bool Delivery::attempt() {
    if (!throughLogDaemon(output)) return line->writeToLog() == 0;
    if (!handing) {
        handing = Courier::errand([line = line] {
            const InsideLogger inside;
            return line->writeToLog();
        });
    }
    const std::optional<int> result = logDaemonCourier().await(handing);
    onItsWay = !result;
    return result == 0;
}

void Delivery::redirect(const std::string& to) {
    if (onItsWay || to == output) return;
    if (auto moved = of(line->getStringVal(), line->getDmnID(), line->getDmnMsgType(), to)) *this = *moved;
}

}  // namespace qel
