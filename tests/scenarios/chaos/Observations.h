#pragma once

#include <set>
#include <string>
#include <vector>

#include "scenarios/fixture/Pair.h"

// What can be seen of the pair from outside, without a judgement.

namespace chaos {

inline const std::string DATA_DIR = "/var/opt/BRAMQEL/data";
inline const std::string SHARED_DIR = DATA_DIR + "/shared";
inline const std::string CHKPT_DIR = DATA_DIR + "/.failover/chkpt";
inline const std::string SCHEDULED_DIR = "/home/appuser/scheduled";

using Events = std::vector<sim::Journal::Entry>;

// The journal from that entry on.
Events eventsSince(const test::Pair& pair, std::size_t first);
bool happened(const Events& events, int sc, const std::string& event);

// Those of the transfers under way, and those left behind.
std::set<std::string> workFiles(const test::Controller& sc);

// The paths of the files that it has and that are on a list.
std::set<std::string> listedFiles(const test::Controller& sc);

// Those of `paths` that the user owns there, links as themselves.
std::set<std::string> ownedBy(const test::Controller& sc, const std::set<std::string>& paths,
                              const char* user);

// Of the controller's failover daemon.
struct Resources {
    int threads = 0;
    int sockets = 0;
    int otherDescriptors = 0;
    int children = 0;
    int residentKilobytes = 0;
};
Resources resourcesOf(const test::Controller& sc);

}  // namespace chaos
