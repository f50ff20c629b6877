#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <libQOZ/Severity.h>

#include "base/FOFileMgr.h"
#include "base/Guarded.h"
#include "propagation/lists/Lists.h"
#include "propagation/transfer/Activity.h"
#include "propagation/transfer/Archive.h"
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

    // In the calling thread. 0; else KEST_PROPAGATION_FAILED, or for a removal the command's status. A
    // push waits only briefly for a lock on its file, and then reads it all the same; one that is asked for
    // while the same push waits for its turn shares that push.
    int run(const Transfer& transfer);

    // The same for a pass, which comes back to what it leaves: a push whose file is locked gives HELD_BACK
    // at once, unless the file has been held back for a while already.
    int runInPass(const Transfer& transfer);

    // In a thread of its own, as in a pass; the result is TransferThreads::start's. Nobody learns how it
    // ends, so a push that no entry would bring up again is remembered until it succeeds, and one that was
    // held back until it has been started again.
    int start(const Transfer& transfer, unsigned& threadId, qel::Deadline deadline = qel::Deadline::max());

    // Starts the remembered and the held back pushes again, and removes what failed transfers have left on
    // the peer.
    void repeatFailed(qel::Deadline deadline = qel::Deadline::max());

    // While one lives, no push is held back: for the last push before a failover.
    class Urgency {
    public:
        explicit Urgency(Transfers& all) : transfers(all) { ++transfers.urgent; }
        Urgency(const Urgency&) = delete;
        Urgency& operator=(const Urgency&) = delete;
        ~Urgency() { --transfers.urgent; }

    private:
        Transfers& transfers;
    };

    // The sources of the remembered pushes, those that are under way included.
    std::vector<std::string> unsentFiles() const;

    // Until no transfer runs or waits; false if the deadline comes first.
    bool awaitIdle(qel::Deadline deadline) { return turns.awaitNone(deadline); }

    std::string currentFile() const { return activity.currentFile(); }
    Commands commands() const;

private:
    int runInTurn(const Transfer& transfer, bool mayHoldBack);
    void runInThread(const Transfer& transfer);
    void runUnattended(const Transfer& transfer);
    bool isStillDue(const Transfer& transfer);
    int push(const Transfer& transfer, bool mayHoldBack);
    LockPatience patienceFor(const Transfer& transfer, bool mayHoldBack);
    int pull(const Transfer& transfer);
    void settleWithoutPull(const Transfer& transfer);
    void changeEntryOf(const Transfer& transfer, const std::function<void(FileProp&)>& change);
    int remove(const Transfer& transfer);
    bool recordArrival(const Transfer& transfer, const FileStamp& stamp, Severity_t severity);
    void removeLeftovers(const std::string& another = {});

    const KESTConfig& config;
    Lists& lists;
    FOFileMgr files;

    std::atomic<bool> link = true;
    Guarded<std::stop_source> linkLoss;
    Guarded<std::set<Transfer>> unsent;
    Guarded<std::set<Transfer>> heldBack;
    Guarded<std::map<Transfer, std::shared_future<int>>> waitingPushes;
    Guarded<std::map<std::string, qel::Deadline>> lockedSince;  // By source, from the first attempt on.
    std::atomic<int> urgent = 0;
    Guarded<std::vector<std::string>> leftovers;
    Activity activity;
    Turns turns;
    TransferThreads threads{turns};  // Last, so that its threads end before anything that they use.
};

}  // namespace propagation
