/*
 * Leads a door call to the handler stored under its method number, and opens the door through
 * which the objects are reached. A number without a handler is answered with NotSupported.
 */
#include "daemons/common/DaemonDoor.h"

#include <stdexcept>

namespace sim {

void DoorObject::methodDispatch() {
    if (const auto method = methods.find(getMethodID()); method != methods.end()) {
        method->second();
    } else {
        setReturn(Status::NotSupported);
    }
    doorReturn();
}

DoorObject& DaemonDoor::object(unsigned id) {
    // Elements of a std::map stay where they are, so the registered pointer and the returned
    // reference outlast later insertions.
    registerObj(&tables[id], id);
    return tables[id];
}

void DaemonDoor::open(const char* path) {
    if (const int rc = doorCreate(path, 0); rc != 0) {
        throw std::runtime_error("cannot open the door " + std::string(path) + ": error " +
                                 std::to_string(rc));
    }
}

void DaemonDoor::serveForever(const char* path) {
    open(path);
    for (;;) doorStart();
}

}  // namespace sim
