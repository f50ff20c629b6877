/*
 * Reads and changes registers by offset, with one daemon request for each call.
 */
#include <platform/proxies/PciCommProxy.h>
#include <platform/proxies/Protocol.h>

int PciCommProxy::getInt(unsigned offset, unsigned& value) const {
    return call(TorkMethod::GetInt, std::tuple(offset), value);
}

int PciCommProxy::setInt(unsigned offset, unsigned value) const {
    return call(TorkMethod::SetInt, std::tuple(offset, value));
}

// One request, where a getInt followed by a setInt could overwrite a change made in between.
int PciCommProxy::setBit(unsigned offset, unsigned bit) const {
    return call(TorkMethod::SetBit, std::tuple(offset, bit));
}

int PciCommProxy::clearBit(unsigned offset, unsigned bit) const {
    return call(TorkMethod::ClearBit, std::tuple(offset, bit));
}
