#pragma once

#include <platform/proxies/PowerControl.h>

class CSBPowerControl : public PowerControl {
public:
    explicit CSBPowerControl(int csb) : PowerControl(TorkObject::csbBoard(0), csb, qel::CSB_COUNT) {}

    int enableConsoleBusPorts() const { return setConsoleBusPorts(qel::ON); }
    int disableConsoleBusPorts() const { return setConsoleBusPorts(qel::OFF); }
};
