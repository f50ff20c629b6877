#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace qel {

// What became of one message that was to be written.
enum class Outcome {
    Written,
    Failed,
    Aside,  // It waits where nothing behind it has to follow it: they go on.
};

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

    // Removes each entry that `write` writes and stops at the first that fails, so that none overtakes
    // another on its way to the same output; false then. Entries added meanwhile are left for the next
    // time, or a write that logs would keep this going for ever.
    template <class Write>
    bool drain(Write write) {
        std::size_t at = 0;
        for (std::size_t left = count; left > 0; --left) {
            const Outcome outcome = write(entryAt(at));
            if (outcome == Outcome::Failed) return false;
            if (outcome == Outcome::Aside) {
                ++at;
                continue;
            }
            const std::scoped_lock lock(mutex);
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
            --count;
        }
        return true;
    }

private:
    // Adding to a deque moves none of its elements, and only the one who drains removes any.
    Entry& entryAt(std::size_t at) {
        const std::scoped_lock lock(mutex);
        return entries[at];
    }

    std::mutex mutex;
    std::deque<Entry> entries;
    std::atomic<std::size_t> count = 0;
};

}  // namespace qel
