#pragma once

#include <platform/base/Types.h>

// The events of the platform's daemons. A code means something only together with its Source.

// Source::Wix, to those who register. The text is the daemon's name.
inline constexpr int WIX_EVENT_PROCESS_START_FAILED = 1;
inline constexpr int WIX_EVENT_PROCESS_RESTARTED = 2;

// Source::Tork, to the failover daemon of a spare.
inline constexpr int TORK_EVENT_SC_HEARTBEAT_INTR = 1;

// Source::Plov, to the failover daemon. The first word of the text is the board's name.
inline constexpr int PLOV_EVENT_BOARD_POWER_ON = 2;
inline constexpr int PLOV_EVENT_BOARD_POWER_OFF = 3;
inline constexpr int PLOV_EVENT_POWER_OFF_BOARD = 8;  // It is about to be.

// Source::Wuz, to those who register: the platform's settings changed, or one kind of a domain's. Kind 0 is
// its boards.
inline constexpr int WUZ_EVENT_PLATFORM_CHANGED = 0;
inline constexpr int WUZ_DOMAIN_EVENT_KINDS = 3;
constexpr int wuzDomainEvent(int domain, int kind) { return 1 + domain + kind * qel::DOMAIN_COUNT; }

namespace foshare {

// Source::Kest, to the start-up supervisor (the three roles) and to the event front end.
enum Event : int {
    FAILOVER = 0,  // The text is the reason.
    TAKEOVER = 2,  // Likewise.
    IS_MAIN = 3,
    BECOMING_MAIN = 4,
    IS_SPARE = 5,
    FAILOVER_STATE = 6,  // "ACTIVE", "DISABLED" or "FAILED"
    RECOVERY_FAILED = 7,
};

}  // namespace foshare

// The door objects that take events (QELSendEvent) and registrations (QELEventRequestor).
namespace EventObject {
inline constexpr unsigned OlmReceiver = 0;
inline constexpr unsigned WixReceiver = 1;
inline constexpr unsigned KestReceiver = 1;
inline constexpr unsigned WixRegistry = 0;
inline constexpr unsigned WuzRegistry = 55;
}  // namespace EventObject

// The method by which every receiver takes an event.
inline constexpr unsigned RECEIVE_EVENT_METHOD = 0;
