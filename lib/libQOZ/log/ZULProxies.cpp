#include <cstdlib>

#include <libQOZ/ZULDoor.h>
#include <libQOZ/ZULProxyDotLogger.h>
#include <libQOZ/ZULProxyMsg.h>
#include <platform/base/Paths.h>

#include "Words.h"

namespace {

constexpr unsigned LINE_RETRIES = 0;  // The logger keeps the line and tries again by itself.
constexpr unsigned SETTINGS_RETRIES = 1;

void bindOrEndProcess(DoorClient& client, qel::zul::Object object) {
    const DoorClient::PrivateBuffer buffer;
    try {
        if (client.doorClientInit(ZUL_DOOR, object) == 0) return;
    } catch (int) {
        // As fatal as a refusal.
    }
    // There is nowhere to report it, and exit handlers would try to log.
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

ZULProxyMsg::ZULProxyMsg(const char* text, qel::DomainID_t domain, DomainMsgType type, const char* output)
    : ProxyMessage(text, domain, type, output) {
    bindOrEndProcess(*this, qel::zul::MESSAGE_OBJECT);
}

int ZULProxyMsg::proxyWriteToLog(qel::DomainID_t domain, DomainMsgType type, char* text) {
    const PrivateBuffer buffer;
    int status = setMethodID(qel::zul::WRITE_LINE);
    if (status == 0) status = setParam(domain);
    if (status == 0) status = setParam(type);
    if (status == 0) status = setStringParam(text);
    if (status == 0) status = doorCall(LINE_RETRIES);
    if (status != 0) return status;

    int result = 0;
    return getReturn(result) == 0 ? result : 0;
}

ZULProxyDotLogger::ZULProxyDotLogger() { bindOrEndProcess(*this, qel::zul::SETTINGS_OBJECT); }

char* ZULProxyDotLogger::getProxyFile() {
    const PrivateBuffer buffer;
    char* output = ask(qel::zul::GET_OUTPUT) ? getStringReturn() : nullptr;
    return output != nullptr ? output : qel::handOver(MSGDAEMON_OUTPUT);
}

MsgMode ZULProxyDotLogger::getProxyMode() {
    const auto mode = askNumber(qel::zul::GET_MODE, MsgMode::Terse);
    return mode ? static_cast<MsgMode>(*mode) : qel::DEFAULT_LOG_MODE;
}

Severity_t ZULProxyDotLogger::getProxyLevel() {
    const auto level = askNumber(qel::zul::GET_LEVEL, Severity::Revert);
    return level ? static_cast<Severity_t>(*level) : qel::DEFAULT_LOG_LEVEL;
}

void ZULProxyDotLogger::readProxyDotLogger() {
    const PrivateBuffer buffer;
    ask(qel::zul::REREAD_SETTINGS);
}

bool ZULProxyDotLogger::ask(qel::zul::SettingsMethod method) {
    return setMethodID(method) == 0 && doorCall(SETTINGS_RETRIES) == 0;
}

std::optional<int> ZULProxyDotLogger::askNumber(qel::zul::SettingsMethod method, int highest) {
    const PrivateBuffer buffer;
    int number = 0;
    if (!ask(method) || getReturn(number) != 0 || number < 0 || number > highest) return std::nullopt;
    return number;
}
