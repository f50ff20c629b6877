#pragma once

#include <libKEST/fmshare.h>

#include "failover/status/SystemStatusType.h"

// What a controller knows of itself: its status words, and the results that are not among them.
struct LocalHealth {
    SystemStatusType status;
    fmshare::TestStatusType i2NetTestResult = fmshare::NOT_TESTED;
    fmshare::TestStatusType localClockTestResult = fmshare::NOT_TESTED;
    fmshare::TestStatusType remoteClockTestResult = fmshare::NOT_TESTED;

    // The test's name if that changed its result; else, and for a test that does not exist, null.
    const char* record(fmshare::TestType test, fmshare::TestStatusType result);

    bool operator==(const LocalHealth&) const = default;
};
