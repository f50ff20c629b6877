/*
 * Keeps the waiting transfers in order in a deque, and their source and destination pairs in a set
 * that reveals duplicates; both change together under one mutex.
 */
#include "propagation/PropagationQueue.h"

#include <mutex>

#include <libQOZ/Log.h>

namespace propagation {

void PropagationQueue::add(const Transfer& transfer) {
    const std::scoped_lock lock(mutex);
    // Only the pair counts, not the action or the list.
    if (!waiting.emplace(transfer.src, transfer.dest).second) return;
    QEL_LOG(Severity::Debug, "++    Adding (%s, %s) to propFileQueue", transfer.src, transfer.dest);
    propFileQueue.push_back(transfer);
}

std::optional<Transfer> PropagationQueue::take() {
    const std::scoped_lock lock(mutex);
    if (propFileQueue.empty()) return std::nullopt;
    Transfer first = std::move(propFileQueue.front());
    propFileQueue.pop_front();
    // Forgotten as soon as it is taken, so the worker can put a held-back transfer at the end
    // again.
    waiting.erase({first.src, first.dest});
    QEL_LOG(Severity::Debug, "    Removing %s from propFileQueue", first.src);
    return first;
}

std::size_t PropagationQueue::size() const {
    const std::scoped_lock lock(mutex);
    return propFileQueue.size();
}

std::vector<std::string> PropagationQueue::destinations() const {
    const std::scoped_lock lock(mutex);
    std::vector<std::string> paths;
    paths.reserve(propFileQueue.size());
    for (const Transfer& transfer : propFileQueue) paths.push_back(transfer.dest);
    return paths;
}

}  // namespace propagation
