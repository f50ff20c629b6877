/*
 * Works out whether a spare must change its clock to match the main's reported one. A synthesizer
 * is judged by its frequency, any other known device by the device alone.
 */
#include "failover/rules/ClockFollowing.h"

#include <cmath>

namespace {

constexpr double SYNTHESIZER_MIN_MHZ = 50.0;
constexpr double SYNTHESIZER_MAX_MHZ = 100.0;
constexpr double HALF_MHZ = 0.5;

// The synthesizer is set to whole megahertz, or to exactly half way between two.
double nearestSynthesizerStep(double megahertz) {
    // So 66.5 stays, while 66.4 becomes 66 and 66.6 becomes 67.
    return megahertz - std::floor(megahertz) == HALF_MHZ ? megahertz : std::round(megahertz);
}

}  // namespace

std::optional<ClockSetting> clockToFollow(const SystemStatusType& mainStatus, ClockSetting own) {
    const unsigned device = mainStatus.clockDevice;
    const double megahertz = mainStatus.clockFrequency / SystemStatusType::KHZ_PER_MHZ;

    if (device == qel::CLOCK_SYNTHESIZER) {
        const bool inRange = megahertz >= SYNTHESIZER_MIN_MHZ && megahertz <= SYNTHESIZER_MAX_MHZ;
        // Rounding moves a frequency by less than 0.5, so a spare already set to 67 for a main at
        // 66.6 stays there.
        if (!inRange || std::abs(megahertz - own.megahertz) < HALF_MHZ) return std::nullopt;
        return ClockSetting{device, nearestSynthesizerStep(megahertz)};
    }
    if (device == qel::CLOCK_UNKNOWN || device == own.device) return std::nullopt;
    return ClockSetting{device, megahertz};
}
