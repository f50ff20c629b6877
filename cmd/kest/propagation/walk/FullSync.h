#pragma once

#include <string>
#include <vector>

#include <platform/base/Types.h>

#include "base/FOFileMgr.h"
#include "propagation/Running.h"
#include "propagation/lists/Lists.h"
#include "propagation/walk/Carrier.h"

namespace propagation {

// Brings all listed files in step at once. Any thread may call, and several at a time.
class FullSync {
public:
    FullSync(Lists& entries, Carrier& surroundings) : lists(entries), carrier(surroundings) {}

    // Starts the transfers, of which the last may still run when it returns. It gives up on a list whose
    // peer stops answering, and altogether at the deadline; what is left stays due.
    void syncFiles(qel::YesNo askPeer, qel::Deadline deadline = qel::Deadline::max());
    bool syncRunning() const { return bool(running); }

    // Compares the entries that a synchronisation could not settle: their pull failed, or their turn never
    // came. Only once they are compared may a walk send them.
    void compareAgain();

    // A spare that misses the network for a moment drops its checkpoints, and this controller may have
    // noticed nothing. Makes those that the peer no longer has due again.
    void noticeLostCheckpoints();

    // The files whose last change, or removal, is not known to be on the peer. Asks nobody.
    std::vector<std::string> filesDue();

private:
    class ListSync;

    void syncFilesWorker(qel::YesNo askPeer, FPropListType type, qel::Deadline deadline);
    bool isCheckpoint(const FileProp& entry) const;

    Lists& lists;
    Carrier& carrier;
    std::string checkpointPrefix = FOFileMgr().getChkptDir() + "/";
    Running running;
};

}  // namespace propagation
