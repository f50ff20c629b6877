/*
 * Registers with the system lock first, because the RPC server it then enters does not return.
 */
#include "rpc/KESTRPCInit.h"

#include <platform/base/Paths.h>

#include "rpc/Server.h"

KESTRPCInit::KESTRPCInit(int priority)
    : Thread(priority), systemLockRsrc(TorkObject::SystemLock, TORK_DOOR) {}

void KESTRPCInit::threadFunction() {
    constexpr int lockTimeoutSeconds = 5;
    systemLockRsrc.registerClient(qel::LOCK_IMPLICIT, lockTimeoutSeconds);
    rpcMain();
}
