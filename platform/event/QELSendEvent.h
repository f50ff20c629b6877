#pragma once

#include <platform/event/EventCodes.h>
#include <platform/event/QELEventFrame.h>
#include <platform/proxies/DaemonProxy.h>

// Sends events to one receiver. Like every proxy it may be made at any time and shared by threads.
class QELSendEvent : qel::DaemonProxy {
public:
    QELSendEvent(const char* doorPath, unsigned objectId, unsigned methodId = RECEIVE_EVENT_METHOD)
        : DaemonProxy(objectId, doorPath), method(methodId) {}

    // `frame` is a QELEventFrame. Gives the receiver's result, 0 when it took the event, or
    // Status::ServerGone when it is not up.
    int sendIt(const void* frame) const;

private:
    unsigned method;
};
