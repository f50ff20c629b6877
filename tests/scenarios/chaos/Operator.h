#pragma once

#include "scenarios/chaos/Storm.h"

namespace chaos {

// Does what is left to an operator once every part is repaired, until the pair is ready and all its tests
// pass: activates failover, and resets a controller in one of the few states that nothing else ends.
// Gives the MAIN; null, and a failure of the test, if the pair does not get there.
const test::Controller* restoreService(const test::Pair& pair, Figures& figures);

}  // namespace chaos
