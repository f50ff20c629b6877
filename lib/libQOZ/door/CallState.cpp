#include "CallState.h"

#include <cstring>
#include <memory>

#include <libQOZ/DoorClient.h>
#include <platform/os/PerThread.h>

namespace {

// The thread's own first, then one for each depth of PrivateBuffer.
struct CallStates : std::vector<std::unique_ptr<DoorCallState_t>> {};

thread_local std::size_t depth = 0;

constexpr std::size_t METHOD_ID_OFFSET = 4;

}  // namespace

DoorClient::PrivateBuffer::PrivateBuffer() noexcept { ++depth; }

DoorClient::PrivateBuffer::~PrivateBuffer() {
    if (DoorCallState_t* state = DoorCallState_t::find()) {
        state->stage = DoorCallState_t::Stage::Sent;
        state->request.clear();
        state->reply.discard();
    }
    --depth;
}

DoorCallState_t* DoorCallState_t::find() {
    const CallStates* states = qel::PerThread<CallStates>::find();
    return states != nullptr && depth < states->size() ? (*states)[depth].get() : nullptr;
}

DoorCallState_t& DoorCallState_t::get() {
    CallStates& states = qel::PerThread<CallStates>::get();
    while (states.size() <= depth) states.push_back(std::make_unique<DoorCallState_t>());
    return *states[depth];
}

void DoorCallState_t::startRequest() {
    static constexpr std::array<char, DoorClient::objAndMethIDSize> ids{};
    reply.discard();
    request.clear();
    request.append(ids.data(), ids.size());
    stage = Stage::Started;
}

void DoorCallState_t::setObjectID(unsigned object) {
    std::memcpy(request.data().data(), &object, sizeof object);
}

void DoorCallState_t::setMethodID(unsigned method) {
    if (stage != Stage::Started) startRequest();
    std::memcpy(&request.data()[METHOD_ID_OFFSET], &method, sizeof method);
    stage = Stage::MethodNamed;
}
