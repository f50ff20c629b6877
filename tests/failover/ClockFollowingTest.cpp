/*
 * Runs a table of reported clock devices and frequencies through clockToFollow and compares the
 * setting to adopt, or none, with the expected one.
 */
#include <gtest/gtest.h>

#include "failover/rules/ClockFollowing.h"

namespace {

constexpr unsigned SYNTHESIZER = qel::CLOCK_SYNTHESIZER;

TEST(ClockFollowing, SpareChangesItsClockOnlyToASettingThatItCanHave) {
    const ClockSetting own{1, 75.0};
    // For the synthesizer 83'700 kHz rounds to 84.0 and 83'400 to 83.0, yet 75'500 stays 75.5.
    // Both 50'000 and 100'000 are still accepted; one kilohertz beyond either gives nothing.
    const struct {
        unsigned device, kilohertz;
        std::optional<ClockSetting> expected;
    } cases[] = {
        {2, 83'700, ClockSetting{2, 83.7}},
        {1, 90'000, std::nullopt},
        {qel::CLOCK_UNKNOWN, 0, std::nullopt},
        {SYNTHESIZER, 83'700, ClockSetting{SYNTHESIZER, 84.0}},
        {SYNTHESIZER, 83'400, ClockSetting{SYNTHESIZER, 83.0}},
        {SYNTHESIZER, 75'500, ClockSetting{SYNTHESIZER, 75.5}},
        {SYNTHESIZER, 75'400, std::nullopt},
        {SYNTHESIZER, 50'000, ClockSetting{SYNTHESIZER, 50.0}},
        {SYNTHESIZER, 100'000, ClockSetting{SYNTHESIZER, 100.0}},
        {SYNTHESIZER, 49'999, std::nullopt},
        {SYNTHESIZER, 100'001, std::nullopt},
    };
    for (const auto& [device, kilohertz, expected] : cases) {
        EXPECT_EQ(clockToFollow({.clockDevice = device, .clockFrequency = kilohertz}, own), expected)
            << "device " << device << " at " << kilohertz;
    }
}

}  // namespace
