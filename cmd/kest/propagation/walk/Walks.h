#pragma once

#include <functional>

#include <libQOZ/Log.h>

#include "propagation/lists/Lists.h"
#include "propagation/lists/LocalFile.h"
#include "propagation/walk/Carrier.h"

namespace propagation {

// One pass over a list, which finds what has changed and has it sent. An entry stays due until its file
// has arrived. One thread at a time for each list.
class Walks {
public:
    Walks(Lists& entries, Carrier& surroundings) : lists(entries), carrier(surroundings) {}

    // The system or the user list. It waits for no transfer, and ends early once `superseded()`.
    void filePropWorker(FPropListType type, const std::function<bool()>& superseded);

    // The priority list, whose files are pushed, or removed on the peer, in the calling thread. True if a
    // lock has held a push back, which is for another pass to try again.
    bool priorityQueueWorker();

private:
    bool canBeServed(const FileProp& entry) const;
    void visitPeriodic(FPropListType type, const FileProp& entry);
    void storeChange(FPropListType type, const FileProp& entry, qel::LogFormat progress);
    void storeChangeMadeHere(FPropListType type, const FileProp& entry, qel::LogFormat progress);
    void sendPeriodic(FPropListType type, const FileProp& entry);
    bool visitPriority(const FileProp& entry, bool& heldBack);
    void handleGonePriorityFile(const FileProp& entry);
    bool sendPriority(const FileProp& entry);

    Lists& lists;
    Carrier& carrier;
};

}  // namespace propagation
