#include "ServerWatch.h"

#include <mutex>
#include <utility>

#include <libQOZ/DoorWire.h>
#include <platform/base/Status.h>

#include "DoorReply.h"

namespace qel {
namespace {

std::mutex watchMutex;
pid_t serverPID = -1;
bool heartbeatInit = false;

}  // namespace

int monitorServer(int door) {
    const std::scoped_lock lock(watchMutex);
    door_info_t info;
    if (door_info(door, &info) != 0 && errno != EBADF) throw int{errno};

    const pid_t known = std::exchange(serverPID, info.serverPid);
    if (serverPID >= 0 && (known < 0 || known == serverPID)) return Status::Ok;
    heartbeatInit = false;
    return serverPID < 0 ? Status::ServerGone : Status::ServerRestarted;
}

int announceOnce(int door) {
    const std::scoped_lock lock(watchMutex);
    if (heartbeatInit) return 0;
    const int error = DoorReply().call(door, HEARTBEAT_INIT_ID);
    heartbeatInit = error == 0;
    return error;
}

}  // namespace qel
