#pragma once

#include <platform/proxies/PowerControl.h>

class OtherSCPowerControl : public PowerControl {
public:
    OtherSCPowerControl() : PowerControl(TorkObject::OtherController, 0, 1) {}

    // No options are defined: pass 0.
    int powerOn(int options) const;

    // After a success none of the other controller's processes is left.
    int powerOff() const;
};
