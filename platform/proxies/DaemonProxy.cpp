#include <cerrno>

#include <platform/proxies/DaemonProxy.h>

namespace qel {

int DaemonProxy::send() const {
    DoorClient client;
    if (const int rc = client.doorClientInit(door.c_str(), object); rc != 0) return rc;

    // One retry without a wait reopens the door of a daemon that has restarted since the last call.
    timespec noDelay{};
    int result = client.doorCall(1, &noDelay, 1);
    if (result == EINTR) result = Status::ServerRestarted;
    if (result == 0) {
        if (const int rc = DoorClient::getReturn(result); rc != 0) return rc;
    }
    if (result == Status::ServerRestarted && onRestart == THROW) throw int{Status::ServerRestarted};
    return result;
}

}  // namespace qel
