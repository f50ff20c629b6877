#pragma once

#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include <platform/os/Clock.h>

namespace propagation {

// Puts the transfers to one destination in a line, so that none overtakes another. Any thread may call.
class Turns {
public:
    // A place in the line, from construction to destruction.
    class Turn {
    public:
        Turn(Turns& all, const std::string& destination);
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        // Until all that came before have gone.
        void await() const;

    private:
        Turns& turns;
        std::map<std::string, std::list<const Turn*>>::iterator line;
    };

    // Until nobody stands in any line; false if the deadline comes first.
    bool awaitNone(qel::Deadline deadline);

private:
    std::mutex mutex;
    std::condition_variable someoneLeft;
    std::map<std::string, std::list<const Turn*>> lines;
};

}  // namespace propagation
