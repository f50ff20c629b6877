#include "daemons/common/Events.h"

#include <ctime>

#include <platform/event/QELEventRequestor.h>

namespace sim {

Outbox::Outbox(Source from, const char* door, unsigned object)
    : source(from),
      receiver(door, object),
      courier([this](const std::stop_token& stop) { deliverUntil(stop); }) {}

void Outbox::post(int code, const std::string& text) {
    const Event event{code, text};
    const std::scoped_lock lock(mutex);
    if (!waiting.empty() && waiting.back() == event) return;
    if (waiting.size() == CAPACITY) waiting.pop_front();
    waiting.push_back(event);
    posted.notify_one();
}

void Outbox::deliverUntil(const std::stop_token& stop) {
    std::unique_lock lock(mutex);
    while (posted.wait(lock, stop, [this] { return !waiting.empty(); })) {
        const Event event = std::move(waiting.front());
        waiting.pop_front();
        lock.unlock();
        deliver(event);
        lock.lock();
    }
}

void Outbox::deliver(const Event& event) const {
    QELEventFrame frame;
    frame.setEventSource(source);
    frame.setEventCode(event.code);
    frame.setTimeStamp(std::time(nullptr));
    frame.setEventText(event.text.empty() ? nullptr : event.text.c_str());
    frame.setAsynchronous(true);
    receiver.sendIt(&frame);
}

Publisher::Publisher(Source from, DoorObject& registry) {
    using Method = QELEventRequestor::Method;

    registry.on(Method::Register, [this, from](const std::string& door, unsigned object, int code) {
        if (door.empty() || door[0] != '/') return Status::BadArgument;
        const std::scoped_lock lock(mutex);
        subscribers.try_emplace({door, object}, from, door, object).first->second.codes.insert(code);
        return Status::Ok;
    });

    // The outbox stays: ending its thread would mean waiting for the receiver, who is the caller.
    registry.on(Method::UnregisterAll, [this](const std::string& door, unsigned object) {
        const std::scoped_lock lock(mutex);
        if (const auto found = subscribers.find({door, object}); found != subscribers.end())
            found->second.codes.clear();
        return Status::Ok;
    });
}

void Publisher::publish(int code, const std::string& text) {
    const std::scoped_lock lock(mutex);
    for (auto& [address, subscriber] : subscribers) {
        if (subscriber.codes.contains(code)) subscriber.outbox.post(code, text);
    }
}

}  // namespace sim
