#include "propagation/transfer/Transfers.h"

#include <utility>

#include <libKEST/ShellQuote.h>
#include <libQOZ/Log.h>

#include "base/KESTConfig.h"
#include "propagation/lists/LocalFile.h"
#include "propagation/transfer/Courier.h"
#include "propagation/transfer/Removal.h"

namespace propagation {
namespace {

// Anyone who can read a file can lock it. This is long enough for a client to rewrite its checkpoint, and
// short enough that however many calls push files that are locked, the door serves others as before.
constexpr std::chrono::milliseconds BRIEF_PATIENCE(10);

// A file that is locked at every attempt is read all the same once it has been held back this long.
constexpr std::chrono::seconds LONGEST_HOLD_BACK(5);

// A file that was held back and then never tried again has gone from the lists.
constexpr std::chrono::hours FORGOTTEN_AFTER(1);

}  // namespace

bool Transfers::setLinkUp(bool up) {
    const bool before = link.exchange(up);
    if (!up) linkLoss.update([](std::stop_source& loss) { return std::exchange(loss, {}); }).request_stop();
    return before;
}

Commands Transfers::commands() const {
    return Commands({.validUsers = config.getFailoverValidUIDs(),
                     .tmpDir = files.getTmpDir(),
                     .peerAddress = config.getRemoteSCI2NetIPAddr(),
                     .peerLost = linkLoss.get().get_token()});
}

// A push that is asked for while another of the same file waits for its turn is that one, which reads the
// file later than either was asked for: however many calls push one file, few of them wait in its line.
int Transfers::run(const Transfer& transfer) {
    std::promise<int> outcome;
    std::shared_future<int> waiting;
    const bool joined = transfer.action == Transfer::Push && waitingPushes.update([&](auto& all) {
        const auto [push, added] = all.try_emplace(transfer, outcome.get_future().share());
        waiting = push->second;
        return !added;
    });
    if (joined) return waiting.get();

    // Once it is this one's turn, a later call would find the file read too early.
    bool joinable = waiting.valid();
    const auto closeToOthers = [&] {
        if (std::exchange(joinable, false)) waitingPushes.update([&](auto& all) { all.erase(transfer); });
    };
    int result = KEST_PROPAGATION_FAILED;
    try {
        const Turns::Turn turn(turns, transfer.dest);
        turn.await();
        closeToOthers();
        result = runInTurn(transfer, false);
    } catch (...) {
        closeToOthers();
        if (waiting.valid()) outcome.set_value(result);
        throw;
    }
    if (waiting.valid()) outcome.set_value(result);
    return result;
}

int Transfers::runInPass(const Transfer& transfer) {
    const Turns::Turn turn(turns, transfer.dest);
    turn.await();
    return runInTurn(transfer, true);
}

int Transfers::start(const Transfer& transfer, unsigned& threadId, qel::Deadline deadline) {
    QEL_LOG(Severity::Debug, "In FOI2Net::pushFile2");
    if (transfer.action != Transfer::Push || transfer.onlyIfDue) {
        return threads.start(
            transfer.dest, [=, this] { runInThread(transfer); }, threadId, deadline);
    }
    unsent.update([&](auto& all) { all.insert(transfer); });
    return threads.start(
        transfer.dest, [=, this] { runUnattended(transfer); }, threadId, deadline);
}

// Another slot waits for none that is locked.
void Transfers::runInThread(const Transfer& transfer) {
    if (runInTurn(transfer, true) == HELD_BACK) heldBack.update([&](auto& all) { all.insert(transfer); });
}

void Transfers::runUnattended(const Transfer& transfer) {
    const bool attempted = linkUp();
    const bool sent = runInTurn(transfer, true) == 0 && attempted && linkUp();
    const bool settled = sent || examine(transfer.src).error == ENOENT;
    unsent.update([&](auto& all) { settled ? void(all.erase(transfer)) : void(all.insert(transfer)); });
}

void Transfers::repeatFailed(qel::Deadline deadline) {
    if (!linkUp()) return;
    unsigned threadId = 0;
    for (const Transfer& transfer : unsent.get()) start(transfer, threadId, deadline);
    for (const Transfer& transfer : heldBack.update([](auto& all) { return std::exchange(all, {}); }))
        start(transfer, threadId, deadline);
    removeLeftovers();
}

std::vector<std::string> Transfers::unsentFiles() const {
    std::vector<std::string> sources;
    for (const Transfer& transfer : unsent.get()) sources.push_back(transfer.src);
    return sources;
}

int Transfers::runInTurn(const Transfer& transfer, bool mayHoldBack) {
    const auto act = [&] {
        if (transfer.onlyIfDue && !isStillDue(transfer)) return 0;
        if (transfer.action == Transfer::Remove) return remove(transfer);
        return transfer.action == Transfer::Push ? push(transfer, mayHoldBack) : pull(transfer);
    };
    if (transfer.action == Transfer::Remove)
        return qel::reportingAllocationFailure("execObj", MEM_ALLOC_FAILED, act);

    const int rc = qel::reportingAllocationFailure("execObj", MEM_ALLOC_FAILED, act, Severity::Notice);
    if (rc != MEM_ALLOC_FAILED) return rc;
    QEL_LOG(Severity::Warning, KEST_PROPAGATION_FAILED, transfer.src, referToCode(rc));
    return KEST_PROPAGATION_FAILED;
}

// An earlier transfer may have done the work, and a file that had gone may be back.
bool Transfers::isStillDue(const Transfer& transfer) {
    const LocalFile file = examine(transfer.src);
    if (transfer.action == Transfer::Remove) return file.gone();
    const std::optional<FileProp> entry = lists[transfer.list].find(transfer.src);
    // A synchronisation that began meanwhile has found that the peer's copy may be the newer.
    if (entry && entry->peerMayBeNewer && transfer.action == Transfer::Push) return false;
    return !entry || entry->isDue(file.stamp());
}

int Transfers::push(const Transfer& transfer, bool mayHoldBack) {
    QEL_LOG(Severity::Debug, "++ rcpIt(%s, %s, %d) ++", transfer.src, transfer.dest, transfer.list);
    if (!linkUp()) return 0;

    Courier courier(config, commands(), activity, transfer);
    const std::optional<FileStamp> stamp = courier.push(patienceFor(transfer, mayHoldBack));
    if (courier.heldBack()) return HELD_BACK;
    lockedSince.update([&](auto& all) { all.erase(transfer.src); });
    if (!courier.leftOnPeer().empty()) removeLeftovers(courier.leftOnPeer());
    if (!stamp) return KEST_PROPAGATION_FAILED;

    // Its stamp would no longer tell it from what has arrived: it stays due.
    if (courier.rewritten()) {
        changeEntryOf(transfer, [](FileProp& entry) { entry.dirty = true; });
        return 0;
    }
    if (!recordArrival(transfer, *stamp, Severity::Info)) {
        QEL_LOG(Severity::Debug, "Could not find \"%s\" in list", transfer.src);
    }
    return 0;
}

LockPatience Transfers::patienceFor(const Transfer& transfer, bool mayHoldBack) {
    constexpr LockPatience brief{.wait = BRIEF_PATIENCE, .thenReadAnyway = true};
    if (!mayHoldBack || urgent > 0) return brief;
    const auto now = std::chrono::steady_clock::now();
    const qel::Deadline since = lockedSince.update([&](auto& all) {
        std::erase_if(all, [&](const auto& file) { return now - file.second > FORGOTTEN_AFTER; });
        return all.try_emplace(transfer.src, now).first->second;
    });
    return now - since >= LONGEST_HOLD_BACK ? brief : LockPatience{.thenReadAnyway = false};
}

int Transfers::pull(const Transfer& transfer) {
    QEL_LOG(Severity::Debug, "++ rcpItFromSpare(%s, %s, %d) ++", transfer.src, transfer.dest, transfer.list);
    Courier courier(config, commands(), activity, transfer);
    const std::optional<FileStamp> stamp = courier.pull();
    if (!courier.leftOnPeer().empty()) removeLeftovers(courier.leftOnPeer());
    if (courier.noFileOnPeer()) settleWithoutPull(transfer);
    if (!stamp) return KEST_PROPAGATION_FAILED;

    // What arrives under another name says nothing about the entry's own file.
    if (transfer.src != transfer.dest || !recordArrival(transfer, *stamp, Severity::Debug)) {
        QEL_LOG(Severity::Debug, "Timestamp of \"%s\" not updated", transfer.src);
    }
    return 0;
}

// What the peer holds in place of the file, a link that another user planted there, say, is not a newer copy
// of it, and no pull can ever take it: the two are compared, and this controller's file is due. Sent, it
// takes that object's place as its owner could have. Left awaiting comparison, it would be neither pulled
// nor sent, and the peer would keep that object for good.
void Transfers::settleWithoutPull(const Transfer& transfer) {
    if (transfer.src == transfer.dest)
        changeEntryOf(transfer, [](FileProp& entry) { entry.markNoCopyOnPeer(); });
}

// The entry of the transfer's list that sends its source to its destination, if there is one.
void Transfers::changeEntryOf(const Transfer& transfer, const std::function<void(FileProp&)>& change) {
    if (FileList* list = lists.getFPList(transfer.list)) {
        list->update(transfer.src, [&](FileProp& entry) {
            if (entry.destFile == transfer.dest) change(entry);
        });
    }
}

int Transfers::remove(const Transfer& transfer) {
    QEL_LOG(Severity::Debug, "In removeRemoteSCFile():%s", transfer.dest);
    const int status = commands().runOnPeer(removalScript(transfer.dest)).status;
    if (!transfer.onlyIfDue) return status;

    if (status == 0) {
        lists[transfer.list].forget(transfer.src);
    } else {
        QEL_LOG(Severity::Notice, "Failed to remove %s from the remote SC", transfer.dest);
        lists[transfer.list].setDirty(transfer.src, true);
    }
    return status;
}

bool Transfers::recordArrival(const Transfer& transfer, const FileStamp& stamp, Severity_t severity) {
    std::optional<std::time_t> recordedAt;
    if (FileList* list = lists.getFPList(transfer.list)) {
        list->update(transfer.src, [&](FileProp& entry) {
            if (entry.destFile != transfer.dest) return;
            entry.markInStep(stamp);
            recordedAt = entry.lastPropTime;
        });
    }
    if (recordedAt) QEL_LOG(severity, "** [FINI] %s: %d, %d", transfer.src, stamp.seconds, *recordedAt);
    return recordedAt.has_value();
}

// One failure ends it: the others would each wait for the same dead peer.
void Transfers::removeLeftovers(const std::string& another) {
    auto paths = leftovers.update([](auto& all) { return std::exchange(all, {}); });
    if (!another.empty()) paths.push_back(another);

    for (; !paths.empty() && linkUp(); paths.pop_back()) {
        if (commands().runOnPeer(std::string(RM) + " -r -- " + qel::shellQuote(paths.back())).failed()) {
            QEL_LOG(Severity::Info, "Failed to remove the remote SC tmp file: %s", paths.back());
            break;
        }
    }
    leftovers.update([&](auto& all) { all.insert(all.end(), paths.begin(), paths.end()); });
}

}  // namespace propagation
