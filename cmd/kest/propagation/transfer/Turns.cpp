#include "propagation/transfer/Turns.h"

namespace propagation {

Turns::Turn::Turn(Turns& all, const std::string& destination) : turns(all) {
    const std::scoped_lock lock(turns.mutex);
    line = turns.lines.try_emplace(destination).first;
    line->second.push_back(this);
}

Turns::Turn::~Turn() {
    const std::scoped_lock lock(turns.mutex);
    line->second.remove(this);
    if (line->second.empty()) turns.lines.erase(line);
    turns.someoneLeft.notify_all();
}

void Turns::Turn::await() const {
    std::unique_lock lock(turns.mutex);
    turns.someoneLeft.wait(lock, [this] { return line->second.front() == this; });
}

bool Turns::awaitNone(qel::Deadline deadline) {
    std::unique_lock lock(mutex);
    return someoneLeft.wait_until(lock, deadline, [this] { return lines.empty(); });
}

}  // namespace propagation
