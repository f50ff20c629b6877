#pragma once

#include <platform/base/Status.h>

// The status word that ends a reply of the daemon's services, and the result of their proxies.
enum QELCLIErrCode : int {
    CLI_SUCCESS = 0,
    CLI_NO_MEMORY = 1,
    CLI_MISSING_STRING = 6,
    CLI_NO_SUCH_METHOD = 7,
    CLI_ERROR = 8,  // In a reply, the number that says what went wrong follows.
    // No daemon answers the call: none runs, or it is not ready, or the controller has the wrong role for
    // it. Also what a caller meets to whom the doors are closed: one that is neither root nor the daemon's
    // user nor in a platform-role group (platadmn, platoper, platsvc).
    CLI_NOT_READY = 9,
    CLI_FAILOVER_NOT_ACTIVATED = 10,
    CLI_NO_CSB_POWERED = 11,
};

// The status word for a message number, an errno value or a door status. The other words are sent by
// the services themselves: an errno that happens to equal one of them does not mean it.
constexpr QELCLIErrCode getQELCLIErrCode(int result) {
    if (result == Status::Ok) return CLI_SUCCESS;
    return result == Status::ServerGone ? CLI_NOT_READY : CLI_ERROR;
}
