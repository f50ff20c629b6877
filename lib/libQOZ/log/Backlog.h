#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace qel {

// Messages that wait to be written, oldest first. Any thread may add; one at a time may drain.
template <class Entry>
class Backlog {
public:
    bool empty() const { return count == 0; }

    // Adds the entry if fewer than `limit` are waiting.
    bool offer(Entry entry, std::size_t limit) {
        const std::scoped_lock lock(mutex);
        if (entries.size() >= limit) return false;
        entries.push_back(std::move(entry));
        ++count;
        return true;
    }

    // Removes each entry for which `write` succeeds; false at the first for which it does not. Entries
    // added meanwhile are left for the next time, or a write that logs would keep this going for ever.
    template <class Write>
    bool drain(Write write) {
        for (std::size_t left = count; left > 0; --left) {
            if (!write(oldest())) return false;
            const std::scoped_lock lock(mutex);
            entries.pop_front();
            --count;
        }
        return true;
    }

private:
    // Adding to a deque moves none of its elements.
    Entry& oldest() {
        const std::scoped_lock lock(mutex);
        return entries.front();
    }

    std::mutex mutex;
    std::deque<Entry> entries;
    std::atomic<std::size_t> count = 0;
};

}  // namespace qel
