#pragma once

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Hardware.h>

// The power of one part of the machine, through the hardware-access daemon.
class PowerControl : protected qel::DaemonProxy {
public:
    // A board that is on while this controller's port to it is closed gives BOARD_ON_BUT_CONBUS_DISABLED,
    // with `on` set. A part that the machine does not have gives COMPONENT_NOT_PRESENT.
    int isOn(bool& on) const;

protected:
    // `number` is that of the part among the `count` of its kind, whose first has the object `first`.
    PowerControl(TORKOBJECTID first, int number, int count);

    int setConsoleBusPorts(qel::OnOff state) const;

private:
    bool present;
};
