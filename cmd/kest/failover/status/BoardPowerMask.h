#pragma once

#include <atomic>
#include <mutex>

#include <platform/base/Types.h>

// Which boards are recorded as powered on: the CSBs in bits 0 and 1, the expander boards from bit 2.
// For any thread; reading never waits.
class BoardPowerMask {
public:
    // 0 for a board that the machine does not have.
    static constexpr unsigned csbBit(unsigned csb) { return csb < qel::CSB_COUNT ? 1U << csb : 0; }
    static constexpr unsigned exbBit(unsigned exb) {
        return exb < qel::EXB_COUNT ? 1U << (exb + qel::CSB_COUNT) : 0;
    }

    unsigned bits() const { return mask; }

    // Whether the board was on before.
    bool record(unsigned bit, qel::OnOff state) {
        const std::scoped_lock lock(mutex);
        ++changes;
        return ((state == qel::ON ? mask.fetch_or(bit) : mask.fetch_and(~bit)) & bit) != 0;
    }

    // Records and gives the answer of `isOff()`, unless something was recorded while it was being asked.
    // That is newer, and a board wrongly taken to be off would not be asked about again.
    template <class Query>
    bool refresh(unsigned bit, Query isOff) {
        const unsigned changesBefore = changes;
        const bool off = isOff();

        const std::scoped_lock lock(mutex);
        if (changes == changesBefore) mask = off ? mask & ~bit : mask | bit;
        return off;
    }

private:
    std::mutex mutex;  // Keeps the writers apart.
    std::atomic<unsigned> mask = 0;
    std::atomic<unsigned> changes = 0;
};
