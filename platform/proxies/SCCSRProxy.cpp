/*
 * Forwards the control, status and clock operations of one controller to the daemon, one request
 * for each call.
 */
#include <platform/proxies/Protocol.h>
#include <platform/proxies/SCCSRProxy.h>

int SCCSRProxy::getSCNum(unsigned char& number) const {
    return call(TorkMethod::GetSCNum, std::tuple(), number);
}

int SCCSRProxy::resetSC(qel::ResetType type) const { return call(TorkMethod::Reset, std::tuple(type)); }

int SCCSRProxy::getInputClockStatus(qel::ClockSrc source, OkBadUnknown& status) const {
    return call(TorkMethod::GetInputClockStatus, std::tuple(source), status);
}

// The reply is read in this order, device and then frequency, so the daemon has to write it in the
// same order.
int SCCSRProxy::getLocalSysClockFreq(qel::ClockDevice& device, double& megahertz) const {
    return call(TorkMethod::GetClock, std::tuple(), device, megahertz);
}

int SCCSRProxy::setLocalSysClockFreq(qel::ClockDevice device, double megahertz) const {
    return call(TorkMethod::SetClock, std::tuple(device, megahertz));
}

int SCCSRProxy::isClockPhaseLocked(qel::YesNo& locked) const {
    return call(TorkMethod::IsClockPhaseLocked, std::tuple(), locked);
}

// Concerns this proxy's controller alone; DevPresentProxy::setAllManOverRide is the one for all
// boards.
int SCCSRProxy::setManOverRide(qel::YesNo manual) const {
    return call(TorkMethod::SetManualOverride, std::tuple(manual));
}

// The value is sent, not the pointer, so null is refused before it would be dereferenced.
int SCCSRProxy::torkstime(const long* seconds) const {
    return seconds != nullptr ? call(TorkMethod::SetTime, std::tuple(*seconds)) : Status::BadArgument;
}
