// A server's door, its table of objects, and the dispatch of requests.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include <libQOZ/DoorServer.h>
#include <libQOZ/DoorService.h>
#include <libQOZ/Log.h>
#include <platform/os/Cancellation.h>

#include "DoorReply.h"

namespace {

constexpr mode_t DOOR_FILE_MODE = 0644;

// These come back only if the reply is refused.
void replyWith(const char* data, std::size_t size) {
    door_return(data, size, nullptr, 0);
    QEL_LOG(Severity::Err, DOOR_RETURN_FAILED, errno);
}

void replyWithNothing() { replyWith(nullptr, 0); }

void replyWithStatus(int status) { replyWith(reinterpret_cast<const char*>(&status), sizeof status); }

// The caller waits for the server's end, and so keeps no thread busy meanwhile.
void holdHeartbeatRequest() {
    QEL_LOG(Severity::Debug, "recieved heartbeat request");
    qel::parkCall();
}

// Whether the service answered. A service that fails by throwing does not end the server.
bool runService(DoorService& service, std::span<char> request, door_desc_t* descriptors, unsigned count) {
    if (DoorService::methodSetup(request.data(), request.size(), descriptors, count, Status::Ok) !=
        Status::Ok)
        return false;
    try {
        // A call that the service ends unwinds its frames, and need not unwind ours too.
        return qel::endsCall([](void* called) { static_cast<DoorService*>(called)->methodDispatch(); },
                             &service);
    } catch (int error) {
        QEL_LOG(Severity::Err, "door method %d failed: ecode=%d", DoorService::getMethodID(), error);
    } catch (const std::exception& error) {
        QEL_LOG(Severity::Err, "door method %d failed: %s", DoorService::getMethodID(), error.what());
    } catch (const qel::Unwind&) {
        throw;
    } catch (...) {
        QEL_LOG(Severity::Err, CAUGHT_DOT_EXCEPTION);
    }
    return false;
}

int createDoorFile(const char* path) {
    qel::UniqueFd file(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, DOOR_FILE_MODE));
    if (!file || fchmod(file.get(), DOOR_FILE_MODE) != 0) return errno;
    qel::closeDoorFile(file, path);
    return 0;
}

}  // namespace

DoorServer::DoorServer(unsigned capacity) {
    const int rc = qel::reportingAllocationFailure("DoorService*[]", Status::NoMemory, [&] {
        objects.resize(capacity);
        return Status::Ok;
    });
    if (rc != Status::Ok) std::exit(rc);
}

DoorServer::~DoorServer() {
    if (!serverDoorFile.empty() && fdetach(serverDoorFile.c_str()) != 0)
        QEL_LOG(Severity::Err, FDETACH_FAILED, serverDoorFile, errno);
}

void DoorServer::doorStart() {
    for (;;) pause();
}

int DoorServer::doorCreate(const char* path, unsigned attributes) {
    const int status = doorStatus(path);
    if (status == Status::AlreadyServed) QEL_LOG(Severity::Err, DOOR_CREATE_FAILED, status);
    if (status != Status::Ok) return status;

    const std::scoped_lock lock(serverDDMutex);
    return qel::reportingAllocationFailure("serverDoorFile", Status::NoMemory, [&] {
        serverDoorFile = path;
        return attachDoor(attributes);
    });
}

// Under serverDDMutex.
int DoorServer::attachDoor(unsigned attributes) {
    serverDoor = door_create(requestDispatch, this, attributes);
    if (serverDoor < 0) {
        QEL_LOG(Severity::Err, DOOR_CREATE_FAILED, errno);
        return errno;
    }

    const char* path = serverDoorFile.c_str();
    fdetach(path);
    if (const int error = createDoorFile(path); error != 0) {
        QEL_LOG(Severity::Err, FILE_CREAT_FAILED, path, error);
        return error;
    }
    if (fattach(serverDoor, path) != 0) {
        QEL_LOG(Severity::Err, FATTACH_FAILED, path, errno);
        return errno;
    }
    QEL_LOG(Severity::Debug, "server door now open for invocations.");
    return Status::Ok;
}

int DoorServer::doorStatus(const char* path) {
    if (path == nullptr) {
        QEL_LOG(Severity::Err, INVALID_ARG_RECEIVED, "DoorServer::doorStatus", "path");
        return Status::BadArgument;
    }
    qel::UniqueFd door = qel::openDoor(path);
    // A server that has no room for this caller is there all the same.
    const bool answered = door && (door_call(door.get(), nullptr) == 0 || errno == EAGAIN);
    qel::closeDoorFile(door, path);
    return answered ? Status::AlreadyServed : Status::Ok;
}

int DoorServer::doorRevoke() {
    const std::scoped_lock lock(serverDDMutex);
    if (serverDoorFile.empty() || door_revoke(std::exchange(serverDoor, -1)) == 0) return Status::Ok;
    QEL_LOG(Severity::Warning, DOOR_REVOKE_FAILED, serverDoorFile, errno);
    return errno;
}

int DoorServer::doorBind() {
    const std::scoped_lock lock(serverDDMutex);
    if (door_bind(serverDoor) == 0) return Status::Ok;
    QEL_LOG(Severity::Warning, DOOR_BIND_FAILED, errno);
    return errno;
}

int DoorServer::doorUnbind() {
    if (door_unbind() == 0) return Status::Ok;
    QEL_LOG(Severity::Warning, DOOR_UNBIND_FAILED, errno);
    return errno;
}

int DoorServer::doorCred(door_cred_t& credentials) {
    if (door_cred(&credentials) == 0) return Status::Ok;
    QEL_LOG(Severity::Warning, DOOR_CRED_FAILED, errno);
    return errno;
}

DoorThreadHook DoorServer::doorServerCreate(DoorThreadHook hook) { return door_server_create(hook); }

int DoorServer::registerObj(DoorService* service, unsigned objectID) {
    const std::scoped_lock lock(objectListMutex);
    if (objectID >= objects.size()) return Status::ObjectIdTooLarge;
    objects[objectID] = service;
    return Status::Ok;
}

int DoorServer::unregisterObj(unsigned objectID) { return registerObj(nullptr, objectID); }

DoorService* DoorServer::lookupObj(unsigned objectID) {
    const std::scoped_lock lock(objectListMutex);
    return objectID < objects.size() ? objects[objectID] : nullptr;
}

void DoorServer::requestDispatch(void* cookie, char* data, unsigned size, door_desc_t* descriptors,
                                 unsigned descriptorCount) {
    auto* server = static_cast<DoorServer*>(cookie);
    int objectID = 0;
    if (server == nullptr || data == nullptr || size < sizeof objectID)
        return replyWithStatus(Status::BadRequest);
    std::memcpy(&objectID, data, sizeof objectID);

    if (objectID == qel::HEARTBEAT_INIT_ID) {
        const int status = server->startMonitoringCaller();
        return status == Status::Ok ? replyWithNothing() : replyWithStatus(status);
    }
    if (objectID == qel::HEARTBEAT_REQUEST_ID) {
        holdHeartbeatRequest();
        return replyWithNothing();
    }
    if (objectID < 0 && objectID > qel::HEARTBEAT_REQUEST_ID) return replyWithStatus(Status::BadObjectId);

    if (DoorService* service = server->lookupObj(objectID)) {
        if (runService(*service, std::span(data, size).subspan(sizeof objectID), descriptors,
                       descriptorCount))
            return;
    } else {
        replyWithStatus(Status::NoSuchObject);
    }
    replyWithStatus(Status::BadRequest);
}
