#pragma once

#include <optional>

#include <libQOZ/DoorClient.h>
#include <libQOZ/Log.h>
#include <libRUSK/CommunityReader.h>
#include <platform/base/Paths.h>

// The steps that all calls to the network daemon share. Each logs its failure and gives 0 or that failure.

namespace qel::rusk {

inline void bind(DoorClient& proxy, unsigned object, Severity_t ofFailure) {
    if (const int rc = proxy.doorClientInit(RUSK_DOOR, object)) {
        QEL_LOG(ofFailure, DOORCLIENTINIT_FAILED, RUSK_DOOR, rc);
    }
}

inline int call(const DoorClient& proxy, unsigned method, std::optional<int> parameter = {}) {
    int rc = DoorClient::setMethodID(method);
    if (rc == 0 && parameter) {
        if (const int refused = reportProxyCall("setParam()", DoorClient::setParam(*parameter)))
            return refused;
    }
    if (rc == 0) rc = proxy.doorCall();
    if (rc != 0) QEL_LOG(Severity::Err, RUSK_DOOR_CALL_FAILED, rc);
    return rc;
}

inline int read(int& word, const char* name = "getReturn()") {
    return reportProxyCall(name, DoorClient::getReturn(word));
}

// For the methods whose reply begins with a result of the daemon's: gives that, unless a step fails.
inline int callForResult(const DoorClient& proxy, unsigned method, std::optional<int> parameter = {}) {
    int result = 0;
    if (const int rc = call(proxy, method, parameter)) return rc;
    if (const int rc = read(result)) return rc;
    return result;
}

}  // namespace qel::rusk
