#pragma once

#include <platform/proxies/DaemonProxy.h>

namespace qel {

enum QELState : int { DAEMONS_STARTING = 1, DAEMON_GIVEN_UP = 2, ALL_DAEMONS_RUNNING = 6 };

}  // namespace qel

// The start-up supervisor.
class WIXProxy : public qel::DaemonProxy {
public:
    WIXProxy();

    // `isMain` is what the supervisor was last told.
    int getQELState(bool& isMain, qel::QELState& state) const;
};
