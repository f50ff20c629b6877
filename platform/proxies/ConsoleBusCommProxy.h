#pragma once

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Hardware.h>

// Something on the console bus.
class ConsoleBusCommProxy : public qel::DaemonProxy {
public:
    using DaemonProxy::DaemonProxy;

    // The registers of TorkObject::ControllerBus and TorkObject::expanderBus.
    int getInt(unsigned offset, unsigned& value) const;
    int setInt(unsigned offset, unsigned value) const;

    // The bytes of TorkObject::sram. A range that does not lie within it is refused whole.
    int getBytes(unsigned offset, void* buffer, unsigned length) const;
    int setBytes(unsigned offset, const void* buffer, unsigned length) const;
};
