#pragma once

namespace foshare {

// The codes of the events that the daemon sends to wix and olm.
enum Event : int {
    FAILOVER = 0,         // To olm, with the reason.
    TAKEOVER = 2,         // To olm, with the reason.
    IS_MAIN = 3,          // To both.
    BECOMING_MAIN = 4,    // To wix.
    IS_SPARE = 5,         // To both.
    FAILOVER_STATE = 6,   // To olm, with "ACTIVE", "DISABLED" or "FAILED".
    RECOVERY_FAILED = 7,  // To olm, with a text.
};

}  // namespace foshare
