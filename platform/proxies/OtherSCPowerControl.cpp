/*
 * Switches the other controller's power through one daemon method, SetPower; nonzero options are
 * refused before anything is sent.
 */
#include <platform/proxies/OtherSCPowerControl.h>
#include <platform/proxies/Protocol.h>

int OtherSCPowerControl::powerOn(int options) const {
    return options == 0 ? call(TorkMethod::SetPower, std::tuple(qel::ON)) : Status::BadArgument;
}

int OtherSCPowerControl::powerOff() const { return call(TorkMethod::SetPower, std::tuple(qel::OFF)); }
