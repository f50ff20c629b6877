/*
 * Carries out the test calls on melk masks, CSB memory and the hubs of the expander boards. The
 * mask and memory calls demand that the calling thread already holds the matching lock, which it
 * takes through the lock objects of the same door. Hub access asks for no lock.
 */
#include <platform/base/QELComponent.h>

#include "daemons/tork/Objects.h"

namespace sim::tork {
namespace {

// Read beside the port setting, as on a hub whose links are up.
constexpr unsigned HUB_LINK_BITS = 0x60;

int checkMelkAccess(const Locks& locks, pid_t thread, int melk) {
    // The range comes first, because the lock lookup throws for an object that does not exist.
    if (melk < 0 || melk >= qel::MELK_COUNT) return Status::BadArgument;
    return locks.isHeldBy(TorkObject::melkLock(melk), thread) ? 0 : ENOLCK;
}

int accessHub(State& state, int board, int command, int hubRegister, unsigned written, unsigned& value) {
    const bool known = board >= 0 && board < qel::IO_BOARD_COUNT && hubRegister == Hub::PortRegister;
    if (!known || (command != Hub::Read && command != Hub::Write)) return Status::BadArgument;
    // Power is enough here. The hub does not depend on the controller's port to the board.
    if (!state.expanders[board].isOn()) return EIO;

    if (command == Hub::Write) state.hubPorts[board] = written & Hub::PortBits;
    // A write hands back the value as it was given, although only the bits in PortBits are stored.
    // A read adds the link bits: a stored 0x01 reads as 0x61.
    value = command == Hub::Write ? written : state.hubPorts[board] | HUB_LINK_BITS;
    return 0;
}

}  // namespace

void addSelfTest(DaemonDoor& door, Host host, const Locks& locks) {
    State& state = host.chassis.state();
    DoorObject& object = door.object(TorkObject::SelfTest);

    object.on(TorkMethod::GetMelkMask, [&state, &locks](pid_t thread, int melk, unsigned& mask) {
        const int rc = checkMelkAccess(locks, thread, melk);
        if (rc == 0) mask = state.melkMasks[melk];
        return rc;
    });
    object.on(TorkMethod::SetMelkMask, [&state, &locks](pid_t thread, int melk, unsigned mask) {
        const int rc = checkMelkAccess(locks, thread, melk);
        if (rc == 0) state.melkMasks[melk] = mask;
        return rc;
    });
    object.on(TorkMethod::TestSram, [host, &state, &locks](pid_t thread, int boardType, int csb) {
        if (boardType != QELComponent::CSB || csb < 0 || csb >= qel::CSB_COUNT) return Status::BadArgument;
        if (!locks.isHeldBy(TorkObject::sramLock(csb), thread)) return ENOLCK;
        // The memory is neither read nor changed. The test passes if this controller can reach the
        // board.
        return reaches(host, state.csbs[csb]) ? 0 : EIO;
    });
    object.on(TorkMethod::AccessHub,
              [&state](int board, int command, int hubRegister, unsigned written, unsigned& value) {
                  return accessHub(state, board, command, hubRegister, written, value);
              });
}

}  // namespace sim::tork
