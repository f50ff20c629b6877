/*
 * Offers access to the registers of one chip, which the object number given to the inherited
 * constructor selects.
 */
#pragma once

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Hardware.h>

// The registers of TorkObject::Vorb or TorkObject::Oska.
class PciCommProxy : public qel::DaemonProxy {
public:
    using DaemonProxy::DaemonProxy;

    // The content arrives in `value`; the returned int is the status.
    int getInt(unsigned offset, unsigned& value) const;
    int setInt(unsigned offset, unsigned value) const;
    int setBit(unsigned offset, unsigned bit) const;
    int clearBit(unsigned offset, unsigned bit) const;
};
