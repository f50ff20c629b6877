/*
 * Serves the controller's own registers bit by bit or as a whole, each object answering for the
 * few offsets it knows and refusing others with Status::BadArgument. The handlers work directly on
 * the controller's state, so a change made here is what the next read returns.
 */
#include "daemons/tork/Objects.h"

namespace sim::tork {
namespace {

constexpr unsigned REGISTER_BITS = 32;

void onRead(DoorObject& object, unsigned registerOffset, const Register& content) {
    object.on(TorkMethod::GetInt, [registerOffset, &content](unsigned offset, unsigned& value) {
        // Filled in even for a wrong offset, so a caller has to go by the status.
        value = content;
        return offset == registerOffset ? Status::Ok : Status::BadArgument;
    });
}

// `change` is given the bit as a mask.
template <class Change>
void onBit(DoorObject& object, TorkMethod method, unsigned registerOffset, Change change) {
    object.on(method, [registerOffset, change](unsigned offset, unsigned bit) {
        // The range is checked before the shift, because shifting a 32-bit value by 32 or more is
        // undefined. Bit 5 becomes the mask 0x20.
        if (offset != registerOffset || bit >= REGISTER_BITS) return Status::BadArgument;
        change(1U << bit);
        return Status::Ok;
    });
}

void addVorb(DoorObject& object, Host host) {
    Register& status = host.controller().interruptStatus;
    onRead(object, Vorb::InterruptStatus, status);
    // Setting a bit here clears it in the status, which acknowledges the interrupt: with 0x28
    // pending, SetBit 3 leaves 0x20.
    onBit(object, TorkMethod::SetBit, Vorb::InterruptStatus, [&status](unsigned mask) { status &= ~mask; });
    object.on(TorkMethod::SetInt, [host](unsigned offset, unsigned value) {
        if (offset != Vorb::HeartbeatOut || value != Vorb::RaiseHeartbeat) return Status::BadArgument;
        host.chassis.raiseHeartbeat(host.sc);
        return Status::Ok;
    });
}

void addOska(DoorObject& object, Register& routing) {
    onRead(object, Oska::InterruptRouting, routing);
    onBit(object, TorkMethod::SetBit, Oska::InterruptRouting, [&routing](unsigned mask) { routing |= mask; });
    onBit(object, TorkMethod::ClearBit, Oska::InterruptRouting,
          [&routing](unsigned mask) { routing &= ~mask; });
}

}  // namespace

void addControllerRegisters(DaemonDoor& door, Host host) {
    addVorb(door.object(TorkObject::Vorb), host);
    addOska(door.object(TorkObject::Oska), host.controller().interruptRouting);
    onRead(door.object(TorkObject::ControllerBus), ControllerBus::PortEnables, host.controller().portEnables);
}

}  // namespace sim::tork
