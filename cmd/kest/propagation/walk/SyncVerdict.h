#pragma once

#include <ctime>
#include <optional>

#include <platform/base/Types.h>

#include "propagation/lists/FileProp.h"

namespace propagation {

// What a full synchronisation knows about one file.
struct SyncFacts {
    qel::YesNo askPeer = qel::YES;
    std::optional<FileStamp> local{};       // Nothing if the file is missing here.
    std::optional<FileStamp> propagated{};  // What the peer was last known to hold.
    bool dirty = false;
    std::time_t peerTime = 0;  // Whole seconds; 0 if the peer has no such file.
    bool mayPull = true;
};

enum class SyncVerdict {
    InStep,
    SameSecond,  // As far as the times can tell in step; a walk will send it once, to be sure.
    Push,
    Pull,
    NothingToSend,
};

SyncVerdict judge(const SyncFacts& facts);

}  // namespace propagation
