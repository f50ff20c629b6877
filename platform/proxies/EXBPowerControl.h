/*
 * Controls the console bus ports of one expander board.
 */
#pragma once

#include <platform/proxies/PowerControl.h>

class EXBPowerControl : public PowerControl {
public:
    /* For `exb` 3 the object is 595 + 3 = 598. */
    explicit EXBPowerControl(int exb) : PowerControl(TorkObject::expanderBoard(0), exb, qel::EXB_COUNT) {}

    int enableConsoleBusPorts() const { return setConsoleBusPorts(qel::ON); }
    int setMasterConsoleBusPorts(qel::OnOff state) const { return setConsoleBusPorts(state); }
};
