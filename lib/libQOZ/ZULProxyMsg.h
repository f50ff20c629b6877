#pragma once

#include <libQOZ/ProxyMessage.h>

// A line that can be handed to the log daemon. It leaves the thread's door buffer alone. If its door
// client cannot be set up, the process ends.
class ZULProxyMsg : public ProxyMessage {
public:
    ZULProxyMsg(const char* text, qel::DomainID_t domain, DomainMsgType type, const char* output);

    // One attempt: the door's status if that fails, else the daemon's result.
    int proxyWriteToLog(qel::DomainID_t domain, DomainMsgType type, char* text) override;
};
