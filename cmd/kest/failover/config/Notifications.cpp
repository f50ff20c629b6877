#include <ctime>

#include <libQOZ/Log.h>
#include <libRUSK/RuskFailoverProxy.h>

#include "failover/FOConfig.h"
#include "failover/config/FailedStep.h"

namespace {

int send(const QELSendEvent& sender, foshare::Event code, const char* text, bool asynchronous) {
    QELEventFrame frame;
    frame.setEventSource(Source::Kest);
    frame.setEventCode(code);
    frame.setPriorityLevel(DEFAULT_PRIORITY);
    frame.setTimeStamp(std::time(nullptr));
    frame.setEventText(text);
    frame.setAsynchronous(asynchronous);
    return sender.sendIt(&frame);
}

}  // namespace

int FOConfig::sendWIXRole(foshare::Event code) {
    QEL_LOG(Severity::Debug, "In FOConfig::sendWIXRole");
    const int rc = send(wixSender, code, nullptr, false);
    return rc == 0 ? 0 : FAILED_STEP(ERROR_SENDING_EVENT_TO_WIX, "sendIt() failed", rc);
}

int FOConfig::notifyOLM(foshare::Event code, const char* text, bool asynchronous) {
    QEL_LOG(Severity::Debug, "In FOConfig::notifyOLM");
    const int rc = send(olmSender, code, text, asynchronous);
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
