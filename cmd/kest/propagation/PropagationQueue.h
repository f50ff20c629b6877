#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Mutex.h"
#include "propagation/transfer/Transfer.h"

namespace propagation {

// Transfers that wait for the queue's worker, first in first out. Any thread may call.
class PropagationQueue {
public:
    // Adds nothing if a transfer with the same source and destination is waiting.
    void add(const Transfer& transfer);
    std::optional<Transfer> take();

    std::size_t size() const;
    std::vector<std::string> destinations() const;

private:
    mutable Mutex mutex;
    std::deque<Transfer> propFileQueue;
    std::set<std::pair<std::string, std::string>> waiting;
};

}  // namespace propagation
