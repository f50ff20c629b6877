#pragma once

#include <string>

#include <platform/event/EventCodes.h>
#include <platform/proxies/DaemonProxy.h>

// Asks a daemon to send its events to a QELRecvEvent. Registrations outlive this object and a restart
// of the daemon, but not a boot; making one twice does not bring the event twice.
class QELEventRequestor : qel::DaemonProxy {
public:
    enum class Method : unsigned { Register, UnregisterAll };

    QELEventRequestor(const char* sourceDoor, unsigned registry, const char* receivingDoor,
                      unsigned receivingObject)
        : DaemonProxy(registry, sourceDoor), receiverDoor(receivingDoor), receiverObject(receivingObject) {}

    int registerForEvent(unsigned code) const;
    int unregisterForAllEvents() const;

private:
    std::string receiverDoor;
    unsigned receiverObject;
};
