#include <cerrno>
#include <chrono>
#include <ctime>

#include <libQOZ/Courier.h>
#include <libQOZ/Log.h>
#include <libRUSK/RuskFailoverProxy.h>

#include "failover/FOConfig.h"
#include "failover/config/FailedStep.h"

namespace {

// Real time: how long a role change waits for the event front end, which it can do without. A stopped one
// must not keep the pair without a MAIN; an event that it takes later still reaches it.
constexpr std::chrono::milliseconds OLM_PATIENCE(500);

QELEventFrame frameOf(foshare::Event code, const char* text, bool asynchronous) {
    QELEventFrame frame;
    frame.setEventSource(Source::Kest);
    frame.setEventCode(code);
    frame.setPriorityLevel(DEFAULT_PRIORITY);
    frame.setTimeStamp(std::time(nullptr));
    frame.setEventText(text);
    frame.setAsynchronous(asynchronous);
    return frame;
}

int send(const QELSendEvent& sender, foshare::Event code, const char* text, bool asynchronous) {
    const QELEventFrame frame = frameOf(code, text, asynchronous);
    return sender.sendIt(&frame);
}

// ETIMEDOUT when the front end has not taken the event in time.
int sendWithoutWaitingLong(const QELSendEvent& sender, foshare::Event code, const char* text,
                           bool asynchronous) {
    static qel::Courier& courier = qel::Courier::make(OLM_PATIENCE);
    return courier.ask([sender, frame = frameOf(code, text, asynchronous)] { return sender.sendIt(&frame); })
        .value_or(ETIMEDOUT);
}

}  // namespace

int FOConfig::sendWIXRole(foshare::Event code) {
    QEL_LOG(Severity::Debug, "In FOConfig::sendWIXRole");
    const int rc = send(wixSender, code, nullptr, false);
    return rc == 0 ? 0 : FAILED_STEP(ERROR_SENDING_EVENT_TO_WIX, "sendIt() failed", rc);
}

int FOConfig::notifyOLM(foshare::Event code, const char* text, bool asynchronous) {
    QEL_LOG(Severity::Debug, "In FOConfig::notifyOLM");
    const int rc = sendWithoutWaitingLong(olmSender, code, text, asynchronous);
    if (rc == 0 || rc == Status::ServerGone) return 0;
    QEL_LOG(Severity::Notice, ERROR_SENDING_EVENT_TO_OLM, "sendIt() failed", rc);
    return ERROR_SENDING_EVENT_TO_OLM;
}

int FOConfig::configureLogicalIPinterface() {
    QEL_LOG(Severity::Debug, "In FOConfig::configureLogicalIPinterface");
    const int rc = RuskFailoverProxy().configFloatingIFs();
    if (rc == 0) return 0;
    QEL_LOG(Severity::Warning, ERROR_CONFIGURING_LOGICAL_INTERFACE, "configFloatingIFs() failed", rc);
    return ERROR_CONFIGURING_LOGICAL_INTERFACE;
}

int FOConfig::removeLogicalIPinterface() {
    QEL_LOG(Severity::Debug, "In FOConfig::removeLogicalIPinterface");
    const int rc = RuskFailoverProxy().removeFloatingIFs();
    if (rc == 0) return 0;
    QEL_LOG(Severity::Notice, ERROR_CONFIGURING_LOGICAL_INTERFACE,
            "the interface may have already been removed, please check", rc);
    return ERROR_CONFIGURING_LOGICAL_INTERFACE;
}
