#include <cerrno>
#include <new>

#include <libQOZ/DoorService.h>
#include <libQOZ/Log.h>
#include <platform/base/CString.h>
#include <platform/os/PerThread.h>

#include "Framing.h"

namespace {

struct DoorRequestState_t {
    unsigned methodID = 0;
    qel::FrameReader request;
    qel::FrameWriter reply;
};

using ThreadState = qel::PerThread<DoorRequestState_t>;

// A thread that has never served a request has nothing to read.
qel::FrameReader& request() {
    static qel::FrameReader nothing;
    DoorRequestState_t* state = ThreadState::find();
    return state != nullptr ? state->request : nothing;
}

template <class Change>
int changeReply(Change change) {
    DoorRequestState_t* state = ThreadState::find();
    if (state == nullptr) return Status::NoData;
    try {
        change(state->reply);
        return Status::Ok;
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
}

}  // namespace

int DoorService::methodSetup(char* data, unsigned size, door_desc_t* descriptors, unsigned descriptorCount,
                             int status) {
    try {
        ThreadState::get().reply.clear();
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
    DoorRequestState_t& state = ThreadState::get();
    // The last request's data lay in the door's buffer of its own call, which is gone by now.
    state.request = {};
    if (data == nullptr || size < sizeof state.methodID) return Status::NoData;

    state.request = {{data, size}, {descriptors, descriptors != nullptr ? descriptorCount : 0}};
    getParam(state.methodID);
    return setReturn(status);
}

unsigned DoorService::getMethodID() {
    const DoorRequestState_t* state = ThreadState::find();
    return state != nullptr ? state->methodID : Status::NoData;
}

int DoorService::getParam(QELComponent& component) {
    for (int* word : {&component.type, &component.subtype, &component.instance}) {
        if (getParam(*word) != Status::Ok) return Status::NoData;
    }
    for (char& flag : component.flags) {
        if (getParam(flag) != Status::Ok) return Status::NoData;
    }
    if (unsigned length = 0; getParam(length) == Status::Ok)
        component.name = request().readBytes(length).value_or("");
    return Status::Ok;
}

char* DoorService::getStringParam() {
    try {
        return qel::newCString(request().readString());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::optional<std::string> DoorService::getOptionalStringParam() {
    return std::optional<std::string>(request().readString());
}

int DoorService::getVoidParam(void* destination, unsigned size) { return request().read(destination, size); }

int DoorService::getDoorDescParam(door_desc_t& record) { return request().takeDescriptor(record); }

unsigned DoorService::paramBytesLeft() { return request().bytesLeft(); }

int DoorService::setStringReturn(const char* text) {
    return changeReply([&](qel::FrameWriter& reply) { reply.appendString(text); });
}

int DoorService::setVoidReturn(const void* source, unsigned size) {
    if (source == nullptr || size == 0) return Status::BadArgument;
    return changeReply([&](qel::FrameWriter& reply) { reply.append(source, size); });
}

int DoorService::setDoorDescReturn(unsigned descriptor) {
    return changeReply([&](qel::FrameWriter& reply) { reply.appendDescriptor(descriptor); });
}

int DoorService::increaseReturnBuf(unsigned need) {
    return changeReply([&](qel::FrameWriter& reply) { reply.reserve(need); });
}

int DoorService::doorReturn() {
    DoorRequestState_t* state = ThreadState::find();
    if (state == nullptr || state->reply.data().empty()) return Status::NoData;

    const std::span data = state->reply.data();
    const std::span descriptors = state->reply.descriptors();
    door_return(data.data(), data.size(), descriptors.data(), descriptors.size());
    QEL_LOG(Severity::Err, DOOR_RETURN_FAILED, errno);
    return errno;
}

int DoorService::doorCred(door_cred_t& credentials) {
    if (door_cred(&credentials) == 0) return Status::Ok;
    QEL_LOG(Severity::Err, DOOR_CRED_FAILED, errno);
    return errno;
}
