/*
 * Passes a board's reset to the daemon as one request.
 */
#include <platform/proxies/L3CSRProxy.h>
#include <platform/proxies/Protocol.h>

int L3CSRProxy::resetBoard(qel::ResetType type) const { return call(TorkMethod::Reset, std::tuple(type)); }
