/*
 * Answers calls about the power, registers and memory of the expander and CSB boards, as seen from
 * one controller. addBoards sets up the door objects, whose handlers refer to the board state in
 * the chassis. Register and memory calls need a board that is on and whose port to this controller
 * is open, so a caller opens the port with SetConsoleBusPorts first.
 */
#include "daemons/tork/Objects.h"

namespace sim::tork {
namespace {

void addPowerControl(DoorObject& object, Host host, BoardState& board) {
    onQuery(object, TorkMethod::GetPower, [host, &board] {
        // Power is looked at first, so a board that is off reports Off whatever its port setting
        // says.
        if (!board.isOn()) return PowerState::Off;
        return board.portOpen[host.sc] ? PowerState::On : PowerState::OnWithoutConsoleBus;
    });
    object.on(TorkMethod::SetConsoleBusPorts, [host, &board](qel::OnOff ports) {
        // Opening the port needs power on the board, closing it does not.
        if (ports == qel::ON && !board.isOn()) return EIO;
        board.portOpen[host.sc] = ports == qel::ON;
        return 0;
    });
}

Register* registerAt(ExpanderState& board, unsigned offset) {
    switch (offset) {
        case ExpanderBus::Control: return &board.control;
        case ExpanderBus::Cage: return &board.cage;
        case ExpanderBus::MainTest: return &board.mainTest;
        case ExpanderBus::cagedTest(0): return &board.cagedTest[0];
        case ExpanderBus::cagedTest(1): return &board.cagedTest[1];
        default: return nullptr;
    }
}

template <class Use>
int accessRegister(Host host, ExpanderState& board, unsigned offset, Use use) {
    Register* content = registerAt(board, offset);
    if (content == nullptr) return Status::BadArgument;
    if (!reaches(host, board) || host.controller().has(Fault::ConsoleBus)) return EIO;

    const bool caged = (board.cage & ExpanderBus::cageBit(host.sc)) != 0;
    // A caged controller keeps access to Cage, and so can lift its own cage. With the bit of
    // controller 0 set, that controller still reaches cagedTest(0), but gets EACCES for Control,
    // MainTest and cagedTest(1).
    if (caged && offset != ExpanderBus::Cage && offset != ExpanderBus::cagedTest(host.sc)) return EACCES;
    use(*content);
    return 0;
}

void addExpander(DaemonDoor& door, Host host, int exb) {
    ExpanderState& board = host.chassis.state().expanders[exb];

    DoorObject& bus = door.object(TorkObject::expanderBus(exb));
    bus.on(TorkMethod::GetInt, [host, &board](unsigned offset, unsigned& value) {
        return accessRegister(host, board, offset, [&](const Register& content) { value = content; });
    });
    bus.on(TorkMethod::SetInt, [host, &board](unsigned offset, unsigned value) {
        return accessRegister(host, board, offset, [&](Register& content) { content = value; });
    });

    DoorObject& control = door.object(TorkObject::expanderBoard(exb));
    addPowerControl(control, host, board);
    control.on(TorkMethod::Reset, [host, &board](qel::ResetType type) {
        if (type != qel::RESET_CONSOLE_BUS) return Status::BadArgument;
        if (!board.isOn()) return EIO;
        // The test registers keep their content. Only the caller's port closes, so its next
        // register access gives EIO until it opens the port again.
        board.cage = board.control = 0;
        board.portOpen[host.sc] = false;
        return Status::Ok;
    });
}

int checkSramAccess(Host host, const CsbState& board, std::size_t offset, std::size_t length) {
    // The end may equal SRAM_SIZE: at that offset a length of 0 passes and a length of 1 is
    // refused.
    if (offset + length > qel::SRAM_SIZE) return Status::BadArgument;
    return reaches(host, board) ? 0 : EIO;
}

void addCsb(DaemonDoor& door, Host host, int csb) {
    CsbState& board = host.chassis.state().csbs[csb];
    addPowerControl(door.object(TorkObject::csbBoard(csb)), host, board);

    DoorObject& sram = door.object(TorkObject::sram(csb));
    sram.on(TorkMethod::GetBytes, [host, &board](unsigned offset, unsigned length, std::string& bytes) {
        // Taken before the check and compared after the read, so that a power change in between
        // turns the result into EIO instead of passing off mixed content as good.
        const std::uint32_t powerChanges = board.powerChanges;
        if (const int rc = checkSramAccess(host, board, offset, length); rc != 0) return rc;
        bytes = board.read(offset, length);
        return board.powerChanges == powerChanges ? 0 : EIO;
    });
    sram.on(TorkMethod::SetBytes, [host, &board](unsigned offset, const std::string& bytes) {
        if (const int rc = checkSramAccess(host, board, offset, bytes.size()); rc != 0) return rc;
        board.write(offset, bytes);
        return 0;
    });
}

}  // namespace

void addBoards(DaemonDoor& door, Host host) {
    for (int exb = 0; exb < qel::EXB_COUNT; ++exb) addExpander(door, host, exb);
    for (int csb = 0; csb < qel::CSB_COUNT; ++csb) addCsb(door, host, csb);
}

}  // namespace sim::tork
