#include "scenarios/chaos/Observations.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace chaos {
namespace {

std::set<std::string> pathsIn(const test::Controller& sc, const std::string& directory) {
    std::set<std::string> paths;
    sc.onDisk([&] {
        std::error_code notThere;
        for (const fs::path& path : fs::directory_iterator(directory, notThere)) paths.insert(path);
    });
    return paths;
}

}  // namespace

Events eventsSince(const test::Pair& pair, std::size_t first) {
    const Events all = pair.chassis().journal().entries();
    return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
}

bool happened(const Events& events, int sc, const std::string& event) {
    return std::ranges::any_of(events, [&](const auto& one) { return one.sc == sc && one.event == event; });
}

std::set<std::string> workFiles(const test::Controller& sc) {
    return pathsIn(sc, DATA_DIR + "/.failover/tmp");
}

std::set<std::string> listedFiles(const test::Controller& sc) {
    std::set<std::string> paths{DATA_DIR + "/.failover/kest/kest_usr_datasync.cf"};
    for (const std::string& directory : {SHARED_DIR, CHKPT_DIR, SCHEDULED_DIR})
        paths.merge(pathsIn(sc, directory));
    return paths;
}

std::set<std::string> ownedBy(const test::Controller& sc, const std::set<std::string>& paths,
                              const char* user) {
    const test::Outcome id = sc.run({"id", "-u", user});
    if (!id.ok()) throw std::runtime_error("no user " + std::string(user) + " on " + sc.name());
    const auto uid = static_cast<uid_t>(std::stoul(id.out));
    std::set<std::string> owned;
    sc.onDisk([&] {
        for (const std::string& path : paths) {
            struct stat found {};
            if (lstat(path.c_str(), &found) == 0 && found.st_uid == uid) owned.insert(path);
        }
    });
    return owned;
}

Resources resourcesOf(const test::Controller& sc) {
    std::istringstream counts(sc.shell(R"(pid=$(pgrep --oldest --exact kest) && cd /proc/$pid || exit
        ls task | wc -l
        find fd -type l -lname 'socket:*' | wc -l
        find fd -type l ! -lname 'socket:*' | wc -l
        pgrep --count --parent $pid
        ps -o rss= -p $pid)")
                                  .out);
    Resources held;
    counts >> held.threads >> held.sockets >> held.otherDescriptors >> held.children >>
        held.residentKilobytes;
    return held;
}

}  // namespace chaos
