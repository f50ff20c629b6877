/*
 * Passes the receiver's door and object id to the registry, which thereby learns where to send
 * events.
 */
#include <platform/event/QELEventRequestor.h>

int QELEventRequestor::registerForEvent(unsigned code) const {
    return call(Method::Register, std::tuple(receiverDoor, receiverObject, code));
}

int QELEventRequestor::unregisterForAllEvents() const {
    return call(Method::UnregisterAll, std::tuple(receiverDoor, receiverObject));
}
