#include "propagation/walk/SyncVerdict.h"

namespace propagation {

SyncVerdict judge(const SyncFacts& facts) {
    using enum SyncVerdict;
    const bool mayPull = facts.mayPull && facts.askPeer == qel::YES;
    if (!facts.local) {
        if (facts.peerTime == 0) return InStep;
        return mayPull ? Pull : NothingToSend;
    }
    if (facts.peerTime == 0) return Push;

    const bool changed = facts.propagated != facts.local;
    if (facts.askPeer == qel::NO) return changed || facts.dirty ? Push : InStep;

    // If the peer holds what it was sent, any difference was made here, even one that set the time back.
    if (facts.propagated && facts.propagated->seconds == facts.peerTime) return changed ? Push : InStep;

    if (!mayPull || facts.local->seconds > facts.peerTime) return Push;
    return facts.local->seconds < facts.peerTime ? Pull : SameSecond;
}

}  // namespace propagation
