/*
 * Turns each call into a single request to the daemon: the method, its arguments as a tuple, then
 * the variable that receives the reply. The status is returned as `call` gives it.
 */
#include <platform/proxies/DevPresentProxy.h>
#include <platform/proxies/Protocol.h>

int DevPresentProxy::setTORKRole(TORKRoleType role) const {
    return call(TorkMethod::SetRole, std::tuple(role));
}

int DevPresentProxy::getRole(qel::RoleType& role) const {
    return call(TorkMethod::GetRole, std::tuple(), role);
}

int DevPresentProxy::setAllClockSrc(qel::ClockSrc source) const {
    return call(TorkMethod::SetAllClockSources, std::tuple(source));
}

int DevPresentProxy::setAllManOverRide(qel::YesNo manual) const {
    return call(TorkMethod::SetAllManualOverrides, std::tuple(manual));
}
