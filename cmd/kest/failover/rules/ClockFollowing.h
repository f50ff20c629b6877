#pragma once

#include <optional>

#include "failover/status/SystemStatusType.h"

struct ClockSetting {
    unsigned device;
    double megahertz;

    bool operator==(const ClockSetting&) const = default;
};

// What a spare has to set its system clock to in order to follow the main; nothing if it is to stay.
std::optional<ClockSetting> clockToFollow(const SystemStatusType& mainStatus, ClockSetting own);
