#include "ServiceCall.h"

#include <cerrno>

#include <libQOZ/Log.h>

namespace qel {

int bindService(DoorClient& proxy, const char* door, unsigned object) {
    const int rc = proxy.doorClientInit(door, object);
    if (rc != 0) QEL_LOG(Severity::Err, DOORCLIENTINIT_FAILED, door, errno);
    return rc;
}

void bindServiceOrThrow(DoorClient& proxy, const char* door, unsigned object) {
    if (const int rc = bindService(proxy, door, object)) throw getQELCLIErrCode(rc);
}

int ServiceCall::take(std::string& text) {
    std::optional<std::string> received = DoorClient::getOptionalStringReturn();
    if (!received) return Status::NoData;
    text = std::move(*received);
    return 0;
}

QELCLIErrCode ServiceCall::status(int& extCode) {
    QELCLIErrCode word = CLI_ERROR;
    if (!read(word).ok()) return getQELCLIErrCode(failure);
    if (word == CLI_ERROR) DoorClient::getReturn(extCode);
    return word;
}

QELCLIErrCode ServiceCall::status() {
    int dropped = 0;
    return status(dropped);
}

}  // namespace qel
