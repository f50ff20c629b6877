#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include <libKEST/hasramshare.h>
#include <platform/os/Clock.h>

#include "propagation/transfer/Transfer.h"

namespace propagation {

// The rest of the daemon, as the walks and the full synchronisation see it.
class Carrier {
public:
    // The modification time of a file on the peer: 0 if it has none, nothing if it does not answer.
    using PeerTimes = std::function<std::optional<std::time_t>(const std::string& path)>;

    virtual ~Carrier() = default;

    virtual bool failoverActivated() = 0;
    virtual bool linkUp() = 0;

    // Empty if the peer cannot be reached.
    virtual PeerTimes connect() = 0;

    // In this thread, where a push whose file is locked may give HELD_BACK; in a thread of its own; by the
    // queue's worker.
    virtual int run(const Transfer& transfer) = 0;
    virtual void start(const Transfer& transfer, qel::Deadline deadline) = 0;
    virtual void enqueue(const Transfer& transfer) = 0;

    virtual int storeInHASram(hasramshare::HASramKey key, const std::string& path) = 0;
};

}  // namespace propagation
