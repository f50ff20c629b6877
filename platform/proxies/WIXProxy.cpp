/*
 * Fetches the role and the start-up state together, in one reply.
 */
#include <platform/proxies/Protocol.h>
#include <platform/proxies/WIXProxy.h>

WIXProxy::WIXProxy() : DaemonProxy(WixObject::State, WIX_DOOR) {}

int WIXProxy::getQELState(bool& isMain, qel::QELState& state) const {
    return call(WixMethod::GetState, std::tuple(), isMain, state);
}
