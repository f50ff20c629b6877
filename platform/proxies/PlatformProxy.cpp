/*
 * Reads the machine-wide clock settings from object 0 of the configuration daemon; values arrive
 * through the references, the status as the result.
 */
#include <platform/proxies/PlatformProxy.h>
#include <platform/proxies/Protocol.h>

PlatformProxy::PlatformProxy() : DaemonProxy(WuzObject::Platform, WUZ_DOOR) {}

int PlatformProxy::getClockType(qel::ClockDevice& device) const {
    return call(WuzMethod::GetClockType, std::tuple(), device);
}

int PlatformProxy::getClockFreq(double& megahertz) const {
    return call(WuzMethod::GetClockFreq, std::tuple(), megahertz);
}
