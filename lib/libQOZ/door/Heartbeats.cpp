// How a server notices the end of a client, and a client that of its server.

#include <poll.h>
#include <sys/syscall.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include <libQOZ/DoorServer.h>
#include <libQOZ/DoorWire.h>
#include <libQOZ/Log.h>

#include "DoorReply.h"

namespace {

int startMonitor(DoorServer* server, const door_cred_t& client) {
    std::unique_ptr<DoorServer::MonitorInfo_t> info(new DoorServer::MonitorInfo_t{server, client});
    try {
        std::thread([info = std::move(info)]() mutable {
            DoorServer::clientMonitor(info.release());
        }).detach();
        return Status::Ok;
    } catch (const std::system_error& failure) {
        QEL_LOG(Severity::Err, PTHREAD_CREATE_FAILED, failure.code().value());
        return Status::CannotMonitor;
    }
}

int waitInServer(int door) {
    const int error = qel::DoorReply().call(door, qel::HEARTBEAT_REQUEST_ID);
    return error != 0 ? error : Status::BadArgument;
}

}  // namespace

int DoorServer::startMonitoringCaller() {
    door_cred_t client{};
    if (doorCred(client) != Status::Ok) return Status::CannotMonitor;
    QEL_LOG(Severity::Debug, "received heartbeat init msg: pid=%d", client.pid);

    Listing listing = Listing::AlreadyListed;
    const int status = qel::reportingAllocationFailure("MonitorInfo_t", Status::CannotMonitor, [&] {
        listing = addMonitored(client);
        if (listing == Listing::Added) return startMonitor(this, client);
        return listing == Listing::AlreadyListed ? Status::Ok : Status::CannotMonitor;
    });
    // Listed without a monitor, the client would stay for ever and its next try would seem to succeed.
    if (listing == Listing::Added && status != Status::Ok) delHeartbeat(client.pid);
    return status;
}

DoorServer::Listing DoorServer::addMonitored(const door_cred_t& client) {
    const std::scoped_lock lock(heartbeatListMutex);
    if (std::ranges::find(heartbeatClients, client.pid) != heartbeatClients.end())
        return Listing::AlreadyListed;
    const auto isTheUsers = [&](const auto& monitored) { return monitored.second == client.effectiveUid; };
    if (monitoredUsers.size() >= MAX_MONITORED_CLIENTS ||
        std::ranges::count_if(monitoredUsers, isTheUsers) >= std::ptrdiff_t{MAX_MONITORED_PER_USER})
        return Listing::NoRoom;
    monitoredUsers.emplace(client.pid, client.effectiveUid);
    try {
        heartbeatClients.push_front(client.pid);
    } catch (const std::bad_alloc&) {
        monitoredUsers.erase(client.pid);
        throw;
    }
    return Listing::Added;
}

bool DoorServer::addHeartbeat(long pid) {
    const std::scoped_lock lock(heartbeatListMutex);
    if (std::ranges::find(heartbeatClients, pid) != heartbeatClients.end()) return false;
    heartbeatClients.push_front(pid);
    return true;
}

void DoorServer::delHeartbeat(long pid) {
    const std::scoped_lock lock(heartbeatListMutex);
    for (const long listed : heartbeatClients)
        QEL_LOG(Severity::Debug, "pids before cleaning: pid=%d", listed);
    heartbeatClients.remove(pid);
    monitoredUsers.erase(pid);
    for (const long listed : heartbeatClients)
        QEL_LOG(Severity::Debug, "pids after cleaning: pid=%d", listed);
}

void* DoorServer::clientMonitor(void* monitorInfo) {
    QEL_LOG(Severity::Debug, "DoorServer::clientMonitor");
    const std::unique_ptr<MonitorInfo_t> info(static_cast<MonitorInfo_t*>(monitorInfo));
    if (!info) return nullptr;

    const pid_t pid = info->client.pid;
    QEL_LOG(Severity::Debug, "client monitor thread started: pid=%d", pid);
    if (const int error = procMonitor(pid); error != 0)
        QEL_LOG(Severity::Err, CLIENT_MONITOR_FAILED, pid, error);

    QEL_LOG(Severity::Debug, "client exited, cleaning up: pid=%d", pid);
    if (info->server != nullptr) {
        info->server->delHeartbeat(pid);
    } else {
        QEL_LOG(Severity::Debug, "Bad server pointer encountered while cleaning up");
    }
    return nullptr;
}

int DoorServer::procMonitor(long pid) {
    const std::string name = "/proc/" + std::to_string(pid);
    const qel::UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!process) {
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, name, errno);
        return errno;
    }

    pollfd ended{process.get(), POLLIN, 0};
    while (poll(&ended, 1, -1) < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        QEL_LOG(Severity::Err, POLL_FAILED, name, errno);
        return errno;
    }
    return 0;
}

int DoorServer::heartbeatMonitor(const char* path) {
    if (path == nullptr) return Status::BadArgument;
    qel::UniqueFd door = qel::openDoor(path);
    if (!door) {
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, path, errno);
        return Status::BadArgument;
    }
    const int result = waitInServer(door.get());
    qel::closeDoorFile(door, path);
    return result;
}

int DoorServer::heartbeatMonitor(int door) { return door != 0 ? waitInServer(door) : Status::BadArgument; }

int DoorServer::heartbeatMonitor(door_desc_t* door) {
    return door != nullptr && door->descriptor >= 0 ? waitInServer(door->descriptor) : Status::BadArgument;
}
