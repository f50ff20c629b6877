#pragma once

#include <atomic>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <libQOZ/Severity.h>

#include "base/FOFileMgr.h"
#include "base/Guarded.h"
#include "propagation/lists/Lists.h"
#include "propagation/transfer/Activity.h"
#include "propagation/transfer/Commands.h"
#include "propagation/transfer/Transfer.h"
#include "propagation/transfer/TransferThreads.h"
#include "propagation/transfer/Turns.h"

class KESTConfig;

namespace propagation {

// All transfers to and from the peer. Those to one destination take turns, and a push reads its file only
// when its turn has come, so the newest content is the last to arrive. Any thread may call.
class Transfers {
public:
    Transfers(const KESTConfig& settings, Lists& entries) : config(settings), lists(entries) {}

    // While the link is down a push does nothing and gives 0. Losing it ends the remote commands that run.
    // Gives the state before.
    bool setLinkUp(bool up);
    bool linkUp() const { return link; }

    // In the calling thread. 0; else KEST_PROPAGATION_FAILED, or for a removal the command's status.
    int run(const Transfer& transfer);

    // In a thread of its own; the result is TransferThreads::start's. Nobody learns how it ends, so a push
    // that no entry would bring up again is remembered until it succeeds.
    int start(const Transfer& transfer, unsigned& threadId, qel::Deadline deadline = qel::Deadline::max());

    // Starts the remembered pushes again, and removes what failed transfers have left on the peer.
    void repeatFailed(qel::Deadline deadline = qel::Deadline::max());

    // The sources of the remembered pushes, those that are under way included.
    std::vector<std::string> unsentFiles() const;

    // Until no transfer runs or waits; false if the deadline comes first.
    bool awaitIdle(qel::Deadline deadline) { return turns.awaitNone(deadline); }

    std::string currentFile() const { return activity.currentFile(); }
    Commands commands() const;

private:
    int runInTurn(const Transfer& transfer);
    void runUnattended(const Transfer& transfer);
    bool isStillDue(const Transfer& transfer);
    int push(const Transfer& transfer);
    int pull(const Transfer& transfer);
    int remove(const Transfer& transfer);
    bool recordArrival(const Transfer& transfer, const FileStamp& stamp, Severity_t severity);
    void removeLeftovers(const std::string& another = {});

    const KESTConfig& config;
    Lists& lists;
    FOFileMgr files;

    std::atomic<bool> link = true;
    Guarded<std::stop_source> linkLoss;
    Guarded<std::set<Transfer>> unsent;
    Guarded<std::vector<std::string>> leftovers;
    Activity activity;
    Turns turns;
    TransferThreads threads{turns};  // Last, so that its threads end before anything that they use.
};

}  // namespace propagation
