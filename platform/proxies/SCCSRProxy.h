#pragma once

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Hardware.h>

// The control, status and clock registers of TorkObject::LocalController or TorkObject::OtherController.
class SCCSRProxy : public qel::DaemonProxy {
public:
    enum OkBadUnknown : int { OK = 0, BAD = 1, UNKNOWN = 2 };

    using DaemonProxy::DaemonProxy;

    int getSCNum(unsigned char& number) const;

    // Of the other controller. After a success none of the processes that it had is left.
    int resetSC(qel::ResetType type) const;

    int getInputClockStatus(qel::ClockSrc source, OkBadUnknown& status) const;
    int getLocalSysClockFreq(qel::ClockDevice& device, double& megahertz) const;
    int setLocalSysClockFreq(qel::ClockDevice device, double megahertz) const;
    int isClockPhaseLocked(qel::YesNo& locked) const;
    int setManOverRide(qel::YesNo manual) const;

    // Sets the time of day, in seconds since 1970.
    int torkstime(const long* seconds) const;
};
