#pragma once

#include <optional>

#include "base/Role.h"

// What has been seen of the other controller; FailoverMgr::checkForRemoteSC tells what the flags mean.
struct PeerSighting {
    bool answered = false;
    bool active = false;

    bool operator==(const PeerSighting&) const = default;
};

// What the peer's answer about its role says to a controller in role `own`.
constexpr PeerSighting sightingFrom(qel::RoleType own, qel::RoleType peer, bool wasActive) {
    if (hasOrTakesMainRole(own)) return {.answered = peer == qel::SPARE, .active = peer == qel::SPARE};
    return {.answered = peer != qel::UNKNOWN_ROLE, .active = wasActive || hasOrTakesMainRole(peer)};
}

// Whether a look that the peer's answer did not decide found a main, by what the peer answers when asked
// once more after it. The peer may have taken the role during a silent poll, and with the heartbeat line
// cut both controllers would end as MAIN. A spare raises its heartbeat only in answer to the main's, but
// one that was frozen answers, as it thaws, the heartbeat that this controller raised before it was reset,
// and one that started during the poll answers this controller's own as soon as it is fit: then neither
// would be MAIN, or controller 0 would reset the spare again each time it has booted.
constexpr bool mainFoundAfterLook(bool heartbeatSeen, std::optional<qel::RoleType> peerNow) {
    if (peerNow == qel::SPARE) return false;
    return heartbeatSeen || hasOrTakesMainRole(peerNow.value_or(qel::UNKNOWN_ROLE));
}

enum class DiscoveryVerdict { BecomeMain, BecomeSpare, LookAgain };

inline constexpr int MAX_DISCOVERY_WAITS = 3;

// A controller that cannot find out must not risk being a second main.
constexpr DiscoveryVerdict discoveryVerdict(bool lookSucceeded, PeerSighting peer, int waitsSoFar) {
    if (lookSucceeded && !peer.active) return DiscoveryVerdict::BecomeMain;
    if (!peer.answered && !peer.active && waitsSoFar < MAX_DISCOVERY_WAITS)
        return DiscoveryVerdict::LookAgain;
    return DiscoveryVerdict::BecomeSpare;
}
