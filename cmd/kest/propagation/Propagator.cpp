#include "propagation/Propagator.h"

#include <memory>
#include <set>

#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>

#include "base/Globals.h"
#include "failover/FailoverMgr.h"
#include "rpc/PeerClient.h"
#include "services/FOHASram.h"

namespace propagation {
namespace {

// The spare's takeover timer runs for 300 s, and then it halts this controller whatever is under way.
constexpr std::chrono::seconds LAST_CHANGES_LIMIT(200);

// A further round takes what failed, and what was changed by a call that was still being served.
constexpr int LAST_CHANGES_ROUNDS = 3;

// Before a file that a lock has held back is tried again, every other one has its turn, and then so long.
constexpr std::chrono::milliseconds HELD_BACK_PAUSE(500);

}  // namespace

// While it was off, the checkpoint calls signalled in vain, and nothing marked their files due: with failover
// activated all along, as when the spare was unfit for a while, no synchronisation turns it on again.
void Propagator::setEnabled(bool enabled) {
    const bool wasEnabled = fpEnabled.exchange(enabled);
    if (enabled && !wasEnabled) signalPriorityQueue();
}

void Propagator::signalFProp() {
    if (periodicWorkAllowed() && failoverActivated()) fPropSem.post();
}

void Propagator::signalPropFileQueue() {
    if (periodicWorkAllowed() && failoverActivated()) propFileQueueSem.post();
}

// Dropped while propagation is off or failover deactivated: what turns it on again asks for a pass.
void Propagator::signalPriorityQueue() {
    if (fpEnabled && failoverActivated()) prioritySem.post();
}

void Propagator::filePropListener() {
    while (true) {
        fPropSem.wait();
        if (!periodicWorkAllowed()) continue;
        makeUpForPriorityPass();
        if (linkUp()) fullSync.compareAgain();
        for (const FPropListType type : {SYSTEM_LIST, USER_LIST}) {
            walks.filePropWorker(type, [this] { return fullSync.syncRunning(); });
            signalPropFileQueue();
        }
        transfers.repeatFailed();
    }
}

// Without this, a checkpoint that could not be sent would wait for the next one to be written.
void Propagator::makeUpForPriorityPass() {
    if (!linkUp()) return;
    fullSync.noticeLostCheckpoints();
    if (lists[PRIORITY_LIST].anyDirty()) signalPriorityQueue();
}

void Propagator::propFileWorker() {
    while (true) {
        propFileQueueSem.wait();
        QEL_LOG(Severity::Info, "File propagation started");
        std::set<Transfer> heldBack;
        while (queue.size() > 0) {
            yieldToPriorityPass();
            const std::optional<Transfer> next = queue.take();
            if (next && heldBack.contains(*next)) {
                heldBack.clear();
                qel::sleepFor(HELD_BACK_PAUSE);
            }
            // At the end of the queue, where it lets every other file pass.
            if (next && transfers.runInPass(*next) == HELD_BACK) {
                heldBack.insert(*next);
                queue.add(*next);
            }
            qel::testCancel();
        }
        QEL_LOG(Severity::Info, "File propagation finished");
    }
}

// To one pass only, or a client that never stops writing checkpoints would starve the queue.
void Propagator::yieldToPriorityPass() {
    if (!priorityRunning) return;
    QEL_LOG(Severity::Debug, "&&& Setting semaphore &&&");
    priorityRunning.awaitEnd();
    QEL_LOG(Severity::Debug, "&&& Freed from semaphore &&&");
}

void Propagator::priorityQueueListener() {
    while (true) {
        prioritySem.wait();
        if (!fpEnabled) continue;
        QEL_LOG(Severity::Info, "Priority Queue file propagation started");
        bool heldBack = false;
        {
            const Running::Scope pass(priorityRunning);
            heldBack = walks.priorityQueueWorker();
        }
        // What a lock has held back is tried again in a pass of its own, and the queue goes on meanwhile.
        if (heldBack) {
            qel::sleepFor(HELD_BACK_PAUSE);
            signalPriorityQueue();
        }
    }
}

void Propagator::enqueue(const Transfer& transfer) {
    QEL_LOG(Severity::Debug, "++ pushFile(%s, %s, %d, %d) ++", transfer.src, transfer.dest, transfer.list,
            transfer.action);
    if (failoverActivated()) {
        queue.add(transfer);
    } else {
        QEL_LOG(Severity::Info, "\"%1$s\" was not queued for propagation - failover is deactivated",
                transfer.src);
    }
}

void Propagator::syncFiles(qel::YesNo askPeer) {
    transfers.repeatFailed();
    fullSync.syncFiles(askPeer);
}

// Whatever waits for the queue's worker or for a priority pass is due by its entry, so the synchronisation
// sends it too, and on all transfer threads at once.
void Propagator::pushLastChanges() {
    const qel::Deadline deadline = qel::deadlineAfter(LAST_CHANGES_LIMIT);
    const Transfers::Urgency noneHeldBack(transfers);
    pushCommandListAgain(deadline);
    std::vector<std::string> missing;
    for (int round = 0; round < LAST_CHANGES_ROUNDS; ++round) {
        transfers.repeatFailed(deadline);
        fullSync.syncFiles(qel::NO, deadline);
        const bool idle = linkUp() && transfers.awaitIdle(deadline);
        missing = filesNotArrived();
        if (missing.empty() || !idle) break;
    }
    for (const std::string& path : missing) {
        QEL_LOG(Severity::Warning, KEST_PROPAGATION_FAILED, path, " - it did not arrive before the failover");
    }
}

// It has no entry, so a daemon that was restarted cannot know whether its last push arrived.
void Propagator::pushCommandListAgain(qel::Deadline deadline) {
    const std::string list = FOFileMgr().getCmdSyncLocal();
    if (linkUp() && examine(list).kind == LocalFile::File) {
        start({Transfer::Push, list, *kestCmdSyncRemotePath(), SYSTEM_LIST}, deadline);
    }
}

std::vector<std::string> Propagator::filesNotArrived() {
    std::vector<std::string> paths = fullSync.filesDue();
    for (std::string& path : transfers.unsentFiles()) paths.push_back(std::move(path));
    return paths;
}

bool Propagator::failoverActivated() { return FailoverMgr::getFailoverActivationState(); }

Carrier::PeerTimes Propagator::connect() {
    auto peer = std::make_shared<PeerClient>(config);
    if (!*peer) return nullptr;
    return [peer](const std::string& path) { return peer->fileStatus(path); };
}

void Propagator::start(const Transfer& transfer, qel::Deadline deadline) {
    unsigned threadId = 0;
    transfers.start(transfer, threadId, deadline);
}

int Propagator::storeInHASram(hasramshare::HASramKey key, const std::string& path) {
    return pHASram->writeFile(key, path.c_str());
}

}  // namespace propagation
