// Binding a client, building its requests and reading its replies.

#include <libQOZ/DDCache.h>
#include <libQOZ/DoorClient.h>
#include <libQOZ/Log.h>
#include <platform/base/CString.h>

#include "CallState.h"

namespace {

template <class Change>
int changeState(Change change) {
    const char* allocated = DoorCallState_t::find() != nullptr ? "newBuf" : "tsd";
    return qel::reportingAllocationFailure(allocated, Status::NoMemory, [&] {
        change(DoorCallState_t::get());
        return Status::Ok;
    });
}

template <class Append>
int appendToRequest(Append append) {
    return changeState([&](DoorCallState_t& state) {
        if (state.stage == DoorCallState_t::Stage::Sent) state.startRequest();
        append(state.request);
    });
}

// A thread that has never made a call has nothing to read.
qel::FrameReader& reply() {
    static qel::FrameReader nothing;
    DoorCallState_t* state = DoorCallState_t::find();
    return state != nullptr ? state->reply.reader() : nothing;
}

}  // namespace

int DoorClient::doorClientInit(const char* path, unsigned object, int heartbeat, unsigned /*ignored*/,
                               int serverMonitor) {
    entry = DDCache(path).DDRef();
    sendsHeartbeat = heartbeat != NO_HEARTBEAT;
    monitorsServer = serverMonitor != SERVER_IGNORE;
    objectID = object;
    return changeState([](DoorCallState_t&) {});
}

int DoorClient::setMethodID(unsigned method) {
    return changeState([&](DoorCallState_t& state) { state.setMethodID(method); });
}

int DoorClient::setParam(const QELComponent& component) {
    return appendToRequest([&](qel::FrameWriter& request) {
        const std::array words{component.type, component.subtype, component.instance};
        const std::uint32_t length = component.name.size();
        request.reserve(sizeof words + sizeof component.flags + sizeof length + length);
        request.append(words.data(), sizeof words);
        request.append(component.flags, sizeof component.flags);
        request.append(&length, sizeof length);
        request.append(component.name.data(), length);
    });
}

int DoorClient::setStringParam(const char* text) {
    return appendToRequest([&](qel::FrameWriter& request) { request.appendString(text); });
}

int DoorClient::setVoidParam(const void* source, unsigned size) {
    if (source == nullptr || size == 0) return Status::BadArgument;
    return appendToRequest([&](qel::FrameWriter& request) { request.append(source, size); });
}

int DoorClient::setDoorDescParam(unsigned descriptor) {
    return appendToRequest([&](qel::FrameWriter& request) { request.appendDescriptor(descriptor); });
}

char* DoorClient::getStringReturn() {
    return qel::reportingAllocationFailure("returnString", nullptr,
                                           [] { return qel::newCString(reply().readString()); });
}

std::optional<std::string> DoorClient::getOptionalStringReturn() {
    return qel::reportingAllocationFailure("returnString", std::nullopt,
                                           [] { return std::optional<std::string>(reply().readString()); });
}

int DoorClient::getVoidReturn(void* destination, unsigned size) { return reply().read(destination, size); }

int DoorClient::getDoorDescReturn(door_desc_t& record) { return reply().takeDescriptor(record); }

unsigned DoorClient::returnBytesLeft() { return reply().bytesLeft(); }

int DoorClient::doorInfo(door_info_t& info) const {
    if (entry == nullptr) return Status::NotInitialised;
    DDCache door(entry);
    if (door_info(door.DDValue(), &info) == 0) return Status::Ok;

    const int error = errno;
    door.release();
    QEL_LOG(Severity::Warning, DOOR_INFO_FAILED, door.path(), error);
    return error;
}

int DoorClient::doorInfo(const char* path, door_info_t& info) {
    if (path == nullptr) return Status::BadArgument;
    const qel::UniqueFd door = qel::openDoor(path);
    return door && door_info(door.get(), &info) == 0 ? Status::Ok : errno;
}

int DoorClient::sendHeartbeatInit() const {
    DDCache door(entry);
    qel::DoorReply answer;
    if (const int error = answer.call(door.DDValue(), qel::HEARTBEAT_INIT_ID); error != 0) return error;

    int status = Status::Ok;
    answer.reader().read(&status, sizeof status);
    return status;
}
