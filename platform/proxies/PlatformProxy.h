#pragma once

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Hardware.h>

// The settings of the whole machine, from the platform-configuration daemon.
class PlatformProxy : public qel::DaemonProxy {
public:
    PlatformProxy();

    int getClockType(qel::ClockDevice& device) const;
    int getClockFreq(double& megahertz) const;
};
