#pragma once

#include <cstdint>
#include <string>

#include <platform/base/Types.h>

// One platform event: a plain value.
class QELEventFrame {
public:
    void setEventSource(Source source) { head.source = source; }
    void setEventCode(int code) { head.code = code; }
    void setPriorityLevel(Priority priority) { head.priority = priority; }
    void setTimeStamp(long seconds) { head.timeStamp = seconds; }

    // Keeps a copy. Null means no text.
    void setEventText(const char* newText) {
        head.hasText = newText != nullptr ? 1 : 0;
        text = newText != nullptr ? newText : "";
    }

    // Tells the receiver that the sender does not wait for what it does about the event.
    void setAsynchronous(bool asynchronous) { head.asynchronous = asynchronous ? 1 : 0; }

    Source getEventSource() const { return head.source; }
    int getEventCode() const { return head.code; }
    Priority getPriorityLevel() const { return head.priority; }
    long getTimeStamp() const { return head.timeStamp; }
    bool isAsynchronous() const { return head.asynchronous != 0; }

    // Null without a text; else valid while the frame is unchanged.
    const char* getEventText() const { return head.hasText != 0 ? text.c_str() : nullptr; }

private:
    friend class QELRecvEvent;
    friend class QELSendEvent;

    // Travels as it is, so it has no padding and no field of which some bytes are invalid.
    struct Head {
        long timeStamp = 0;
        Source source = Source::Other;
        int code = 0;
        Priority priority = DEFAULT_PRIORITY;
        std::uint16_t asynchronous = 0;
        std::uint16_t hasText = 0;
    };

    Head head;
    std::string text;
};
