/*
 * Takes log lines at one door object and writes them to the log, and answers questions about the
 * local logging settings at another. Handlers can run at the same time: those for the settings
 * share one DotLogger and so take turns under a mutex, while writing a line does not take it.
 */
#include <memory>
#include <mutex>

#include <libQOZ/DotLogger.h>
#include <libQOZ/LogMessage.h>
#include <libQOZ/LogService.h>
#include <libQOZ/ZULDoor.h>
#include <platform/base/Paths.h>

#include "daemons/Daemons.h"
#include "daemons/common/DaemonDoor.h"

namespace sim {
namespace {

int writeLine() {
    qel::DomainID_t domain{};
    DomainMsgType type{};
    // The values are read in the order in which the request holds them: domain, type, then the
    // text, which may be absent.
    if (const int rc = qel::RequestReader::get(domain, type); rc != 0) return rc;
    const auto text = DoorService::getOptionalStringParam();

    const bool known = domain >= qel::DOMAIN_A && domain <= qel::PLATFORM &&
                       type >= DomainMsgType::Messages && type <= DomainMsgType::Platform;
    if (!text || !known) return Status::BadArgument;
    return LogMessage(text->c_str(), domain, type, MSGDAEMON_OUTPUT).writeToLog();
}

}  // namespace

void runZul(Host /*host*/) {
    using namespace qel::zul;
    LogService::setToLocalService();

    DaemonDoor door;
    door.object(MESSAGE_OBJECT).onRequest(WRITE_LINE, [] { DoorService::setReturn(writeLine()); });

    std::mutex mutex;
    DotLogger settings;
    const auto onSettings = [&](SettingsMethod method, auto handler) {
        // The handler is copied, since the parameter is gone when onSettings returns. The mutex is
        // referred to, so that all settings methods share the one in runZul.
        door.object(SETTINGS_OBJECT).onRequest(method, [&mutex, handler] {
            const std::scoped_lock lock(mutex);
            handler();
        });
    };
    onSettings(GET_OUTPUT,
               [&] { DoorService::setStringReturn(std::unique_ptr<char[]>(settings.getLocalFile()).get()); });
    onSettings(GET_MODE, [&] { qel::ReplyWriter::put(settings.getLocalMode()); });
    onSettings(GET_LEVEL, [&] { qel::ReplyWriter::put(settings.getLocalLevel()); });
    onSettings(REREAD_SETTINGS, [&] { settings.readLocalDotLogger(); });

    door.serveForever(ZUL_DOOR);
}

}  // namespace sim
