#pragma once

#include <libQELMsg/Messages.h>
#include <platform/proxies/Protocol.h>

#include "daemons/Daemons.h"
#include "daemons/common/DaemonDoor.h"
#include "daemons/tork/Locks.h"

// The objects behind the door of the hardware-access daemon. They refuse what the hardware would not do,
// so that a wrong access shows: Status::BadArgument for what does not exist, EIO for what cannot be
// reached, EACCES for what is caged off, ENOLCK for what needs a lock that the caller does not hold.

namespace sim::tork {

void addControllers(DaemonDoor& door, Host host);
void addControllerRegisters(DaemonDoor& door, Host host);
void addBoards(DaemonDoor& door, Host host);
void addSelfTest(DaemonDoor& door, Host host, const Locks& locks);

inline bool reaches(Host host, const BoardState& board) { return board.isOn() && board.portOpen.at(host.sc); }

// A method whose one result is whatever `read` gives.
template <class Read>
void onQuery(DoorObject& object, TorkMethod method, Read read) {
    object.on(method, [read](std::invoke_result_t<Read>& result) {
        result = read();
        return 0;
    });
}

// A method that stores its one argument.
template <class Value>
void onSetting(DoorObject& object, TorkMethod method, std::atomic<Value>& setting) {
    object.on(method, [&setting](Value value) {
        setting = value;
        return 0;
    });
}

}  // namespace sim::tork
