/*
 * Copies bytes out of and into a CSB's shared RAM one relaxed atomic at a time, so a range that is
 * being written meanwhile can be read partly old and partly new.
 */
#include <sim/chassis/State.h>

namespace sim {

std::string CsbState::read(std::size_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = sram[offset++].load(std::memory_order_relaxed);
    return bytes;
}

void CsbState::write(std::size_t offset, std::string_view bytes) {
    for (const char byte : bytes) sram[offset++].store(byte, std::memory_order_relaxed);
}

}  // namespace sim
