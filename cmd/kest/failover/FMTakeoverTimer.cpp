#include "failover/FMTakeoverTimer.h"

#include <libQOZ/Log.h>
#include <platform/os/Clock.h>

#include "failover/FailoverMgr.h"

void FMTakeoverTimer::threadFunction() {
    qel::sleepFor(DEADLINE);
    // It was restarted in the middle of its failover and has been serving since. Halting it now would lose
    // what it has not sent yet.
    if (owner->peerClaimsMainRole()) {
        QEL_LOG(Severity::Notice, "The takeover timer expired, but the remote SC has the main role again");
    } else {
        owner->doTakeover(true, "Forced Failover (takeover timer expired)");
    }
    // Only the next takeover call makes a timer that has fired usable again: a second request to start
    // it before then begins no new wait.
    suspend();
}
