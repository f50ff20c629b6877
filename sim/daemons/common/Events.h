#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <platform/event/QELRecvEvent.h>
#include <platform/event/QELSendEvent.h>

#include "daemons/common/DaemonDoor.h"

namespace sim {

// The events on their way to one receiver. A thread of its own delivers them in order, so a sender never
// waits for a receiver that is slow, stopped, or calling it back. What a dead receiver misses is lost.
class Outbox {
public:
    Outbox(Source from, const char* door, unsigned object);

    // Any thread may post. An event that equals the last one still waiting is left out.
    void post(int code, const std::string& text = {});

private:
    struct Event {
        int code;
        std::string text;

        bool operator==(const Event&) const = default;
    };

    static constexpr std::size_t CAPACITY = 256;  // Beyond it the oldest are dropped.

    void deliverUntil(const std::stop_token& stop);
    void deliver(const Event& event) const;

    Source source;
    QELSendEvent receiver;
    std::mutex mutex;
    std::condition_variable_any posted;
    std::deque<Event> waiting;
    std::jthread courier;
};

// Takes the registrations of QELEventRequestor, and sends each event to those who asked for it. Receivers
// register only once, so the registrations are kept in a file beside the door, for the daemon's next life.
class Publisher {
public:
    Publisher(Source from, DoorObject& registry, const char* doorPath);

    void publish(int code, const std::string& text = {});

private:
    struct Subscriber {
        Subscriber(Source from, const std::string& door, unsigned object)
            : outbox(from, door.c_str(), object) {}

        std::set<int> codes;
        Outbox outbox;
    };

    Subscriber& subscriber(const std::string& door, unsigned object);
    void load();
    int save() const;

    Source source;
    std::string file;
    std::mutex mutex;
    std::map<std::pair<std::string, unsigned>, Subscriber> subscribers;
};

class EventReceiver : public QELRecvEvent {
public:
    using Handler = std::function<int(const QELEventFrame&)>;

    explicit EventReceiver(Handler handle)
        : QELRecvEvent(CONCURRENT_EVENTS, 0, nullptr, 0), handler(std::move(handle)) {}

    int handleEvent(QELEventFrame* frame) override {
        return frame != nullptr ? handler(*frame) : Status::NoData;
    }

private:
    Handler handler;
};

}  // namespace sim
