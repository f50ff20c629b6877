/*
 * Carries events from a daemon to their receivers without making the daemon wait for them. An
 * Outbox queues events, and its own thread sends them in order to one receiver. A Publisher has an
 * outbox and a set of wanted codes for each subscriber, and keeps the registrations in a file next
 * to the door, from which they are loaded again after a restart.
 */
#include "daemons/common/Events.h"

#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <platform/base/Files.h>
#include <platform/event/QELEventRequestor.h>

namespace sim {

// The courier's thread can run before this constructor ends, so the members it uses have to be
// declared ahead of it.
Outbox::Outbox(Source from, const char* door, unsigned object)
    : source(from),
      receiver(door, object),
      courier([this](const std::stop_token& stop) { deliverUntil(stop); }) {}

void Outbox::post(int code, const std::string& text) {
    const Event event{code, text};
    const std::scoped_lock lock(mutex);
    // Only a repeat of the newest waiting event is dropped. On, on becomes one; on, off, on stays
    // three, because the order matters to the receiver.
    if (!waiting.empty() && waiting.back() == event) return;
    // When the queue is full the oldest event is lost, so that post() never blocks and the latest
    // news still gets through.
    if (waiting.size() == CAPACITY) waiting.pop_front();
    waiting.push_back(event);
    posted.notify_one();
}

void Outbox::deliverUntil(const std::stop_token& stop) {
    std::unique_lock lock(mutex);
    // The wait returns whether something is waiting, even after a stop request, so the queue is
    // emptied before the thread ends.
    while (posted.wait(lock, stop, [this] { return !waiting.empty(); })) {
        const Event event = std::move(waiting.front());
        waiting.pop_front();
        // Sending happens without the lock, or a slow receiver would hold up whoever posts.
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

Publisher::Publisher(Source from, DoorObject& registry, const char* doorPath)
    : source(from), file(std::string(doorPath) + ".registrations") {
    using Method = QELEventRequestor::Method;
    // Needs no lock, as the handlers that share the subscribers are added only afterwards.
    load();

    registry.on(Method::Register, [this](const std::string& door, unsigned object, int code) {
        if (!door.starts_with('/')) return Status::BadArgument;
        const std::scoped_lock lock(mutex);
        subscriber(door, object).codes.insert(code);
        return save();
    });

    // The outbox stays: ending its thread would mean waiting for the receiver, who is the caller.
    registry.on(Method::UnregisterAll, [this](const std::string& door, unsigned object) {
        const std::scoped_lock lock(mutex);
        // Asked first because subscriber() would create an entry, with an outbox and its thread,
        // for an unknown address.
        if (subscribers.contains({door, object})) subscriber(door, object).codes.clear();
        return save();
    });
}

void Publisher::publish(int code, const std::string& text) {
    const std::scoped_lock lock(mutex);
    for (auto& [address, each] : subscribers) {
        if (each.codes.contains(code)) each.outbox.post(code, text);
    }
}

Publisher::Subscriber& Publisher::subscriber(const std::string& door, unsigned object) {
    // Built in place and only for a new address; an outbox cannot be moved, since its thread holds
    // a pointer to it.
    return subscribers.try_emplace({door, object}, source, door, object).first->second;
}

void Publisher::load() {
    std::ifstream lines(file);
    std::string door;
    unsigned object = 0;
    // Reads what save() writes, one code a line: the quoted door, the object and the code. It ends
    // at the first line that does not parse.
    for (int code = 0; lines >> std::quoted(door) >> object >> code;)
        subscriber(door, object).codes.insert(code);
}

int Publisher::save() const {
    std::ostringstream lines;
    // A subscriber without codes gets no line, and so is forgotten at the next start.
    for (const auto& [address, each] : subscribers) {
        for (const int code : each.codes)
            lines << std::quoted(address.first) << ' ' << address.second << ' ' << code << '\n';
    }
    return qel::replaceFile(file, lines.str(), 0600);
}

}  // namespace sim
