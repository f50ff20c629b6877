#pragma once

#include "DoorReply.h"
#include "Framing.h"

// The request and the reply of one thread. They lie apart, so that a retry finds the request as it was.
struct DoorCallState_t {
    enum class Stage { Sent, Started, MethodNamed };

    // The calling thread's, or that of its innermost PrivateBuffer. Null if there is none yet.
    static DoorCallState_t* find();

    // The same, made if need be. Throws std::bad_alloc.
    static DoorCallState_t& get();

    // Gives up the last request and its reply.
    void startRequest();

    void setObjectID(unsigned object);
    void setMethodID(unsigned method);

    Stage stage = Stage::Sent;
    qel::FrameWriter request;
    qel::DoorReply reply;
};
