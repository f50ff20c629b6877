#include "daemons/common/Events.h"
#include "daemons/tork/Objects.h"

namespace sim {

void runTork(Host host) {
    ControllerState& self = host.controller();
    self.role = TORK_NO_ROLE;
    std::uint32_t heartbeats = self.heartbeatsReceived;
    Outbox events(Source::Tork, KEST_DOOR, EventObject::KestReceiver);

    DaemonDoor door;
    tork::Locks locks(door);
    tork::addControllers(door, host);
    tork::addControllerRegisters(door, host);
    tork::addBoards(door, host);
    tork::addSelfTest(door, host, locks);
    door.open(TORK_DOOR);

    // In every role but that of the spare, a heartbeat shows only in the interrupt status register.
    for (;;) {
        Chassis::waitFor(self.heartbeatsReceived, heartbeats);
        const std::uint32_t before = std::exchange(heartbeats, self.heartbeatsReceived.load());
        if (heartbeats != before && self.role == TORK_SPARE) events.post(TORK_EVENT_SC_HEARTBEAT_INTR);
    }
}

}  // namespace sim
