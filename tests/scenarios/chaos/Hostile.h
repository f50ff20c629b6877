#pragma once

#include <vector>

#include "scenarios/chaos/Schedule.h"
#include "scenarios/chaos/Storm.h"

namespace chaos {

// Whether appuser's deed of holding its shared files changes the file at `path`.
bool isHeldSharedFile(const std::string& path);

// The hostile users at work, each deed a process group of its own on its controller, as that user. They
// are ended by their ids, and nothing of them outlives the pair.
class HostileUsers {
public:
    HostileUsers(const test::Pair& victim, Figures& counts) : pair(victim), figures(counts) {}
    HostileUsers(const HostileUsers&) = delete;
    HostileUsers& operator=(const HostileUsers&) = delete;
    ~HostileUsers() { end(); }

    // While `main` is MAIN.
    void begin(const std::vector<Hostility>& deeds, const test::Controller& main);
    void end();

private:
    struct AtWork {
        const test::Controller* sc;
        int boots;  // A process of an earlier boot is gone, and its id may now be another's.
        int group;
    };

    const test::Pair& pair;
    Figures& figures;
    std::vector<AtWork> atWork;
};

}  // namespace chaos
