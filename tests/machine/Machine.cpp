#include "machine/Machine.h"

#include <filesystem>
#include <list>
#include <stdexcept>

#include <libQOZ/DoorServer.h>
#include <platform/base/Paths.h>

#include "support/Eventually.h"

namespace test {
namespace {

const std::string& withNewChassis(const std::string& directory) {
    sim::Chassis::create(directory);
    return directory;
}

}  // namespace

Machine::Machine(int sc) : chassis(withNewChassis(directory.path())), scNumber(sc) {
    for (const char** door :
         {&KEST_DOOR, &TORK_DOOR, &WIX_DOOR, &OLM_DOOR, &WUZ_DOOR, &PLOV_DOOR, &RUSK_DOOR, &ZUL_DOOR}) {
        *door = keep(std::filesystem::path(*door).filename().string());
    }
    QEL_DATA = keep("data");
    QEL_ETC = keep("etc");
    QEL_ADM = keep("adm");
    PLATFORM_MSGS = keep("messages");
    std::filesystem::create_directories(directory / "data/.failover/local");
    for (int each = 0; each < qel::SC_COUNT; ++each) chassis.powerOnSelfTest(each);
}

const char* Machine::startPeerTork() {
    const char* door = keep("peer-tork");
    const char* own = std::exchange(TORK_DOOR, door);
    start(sim::runTork, door, sim::peerOf(scNumber));
    TORK_DOOR = own;
    return door;
}

void Machine::start(Daemon daemon, const std::string& door, int sc) {
    stop(door);
    daemons.try_emplace(door, [&] {
        daemon({chassis, sc});
        return 1;
    });
    if (!eventually([&] { return DoorServer::doorStatus(door.c_str()) == Status::AlreadyServed; })) {
        throw std::runtime_error("no daemon came up behind " + door);
    }
}

const char* Machine::keep(std::string_view name) const {
    static auto* paths = new std::list<std::string>;  // The globals point here until the process ends.
    return paths->emplace_back(directory / name).c_str();
}

}  // namespace test
