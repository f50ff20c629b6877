#pragma once

#include <libQOZ/DoorClient.h>
#include <libQOZ/LogMessage.h>

// A log line that a derived class sends through a door.
class ProxyMessage : public LogMessage, public DoorClient {
public:
    using LogMessage::LogMessage;
};
