#include "failover/FMTakeoverTimer.h"

#include <platform/os/Clock.h>

#include "failover/FailoverMgr.h"

namespace {

constexpr std::chrono::seconds TAKEOVER_DEADLINE(300);

}  // namespace

void FMTakeoverTimer::threadFunction() {
    qel::sleepFor(TAKEOVER_DEADLINE);
    owner->doTakeover(true, "Forced Failover (takeover timer expired)");
    suspend();
}
