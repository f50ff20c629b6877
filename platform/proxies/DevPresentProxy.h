#pragma once

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Hardware.h>

// TorkObject::DevicePresence: this controller's role, and what concerns all boards at once.
class DevPresentProxy : public qel::DaemonProxy {
public:
    using DaemonProxy::DaemonProxy;

    // TORK_BECOMING_MAIN is refused with SC_SYS_CLOCKS_NOT_PHASE_LOCKED while they are not.
    int setTORKRole(TORKRoleType role) const;

    // qel::UNKNOWN_ROLE until the daemon has been told one.
    int getRole(qel::RoleType& role) const;

    int setAllClockSrc(qel::ClockSrc source) const;
    int setAllManOverRide(qel::YesNo manual) const;
};
