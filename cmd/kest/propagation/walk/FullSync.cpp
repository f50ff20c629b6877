#include "propagation/walk/FullSync.h"

#include "propagation/lists/LocalFile.h"
#include "propagation/walk/EntryActions.h"
#include "propagation/walk/SyncVerdict.h"

namespace propagation {
namespace {

// Only the priority list carries removals to the peer.
bool removalTravels(const FileProp& entry, FPropListType type) {
    return type == PRIORITY_LIST && !entry.isSystem;
}

}  // namespace

// The synchronisation of one list, over one connection.
class FullSync::ListSync {
public:
    ListSync(FullSync& whole, qel::YesNo mode, FPropListType listType, qel::Deadline latest)
        : sync(whole),
          carrier(whole.carrier),
          list(whole.lists[listType]),
          askPeer(mode),
          type(listType),
          deadline(latest),
          peerTimes(carrier.connect()) {}

    bool peerAnswers() const { return peerTimes != nullptr; }

    void visit(const FileProp& entry) {
        if (namesNoFile(entry)) return;
        const LocalFile file = examine(entry.srcFile);
        if (file.kind == LocalFile::Directory) {
            QEL_LOG(Severity::Debug, "directory:%s, mode:%d", entry.srcFile, file.status.st_mode);
            markNothingToSend(entry);
            list.parseDir(entry);
        } else if (file.kind == LocalFile::Link) {
            markNothingToSend(entry);
            logNotSent(entry);
        } else if (file.kind == LocalFile::File) {
            compare(entry, file.stamp());
        } else if (file.error == ENOENT) {
            visitMissing(entry);
        } else if (file.error != EACCES) {
            QEL_LOG(Severity::Notice, STAT_FAILED, entry.srcFile, file.error);
        } else if (!entry.isSystem) {
            list.forget(entry.srcFile);
        }
    }

private:
    // Checkpoints are never taken back from the peer, whose clients are of the past. A closed session's
    // file left there would be read as its own by a later session of the same number, once the peer takes
    // over. Any other file that is missing here may be what the peer has changed since: it is compared.
    void visitMissing(const FileProp& entry) {
        if (removalTravels(entry, type) && sync.isCheckpoint(entry)) {
            carrier.start(transferFor(entry, Transfer::Remove, type), deadline);
        } else {
            compare(entry, std::nullopt);
        }
    }

    void compare(const FileProp& entry, const std::optional<FileStamp>& local) {
        const bool renamed = entry.srcFile != entry.destFile;
        const std::optional<std::time_t> peerTime = peerTimeOf(entry.destFile);
        // An earlier transfer may have ended while the peer was asked.
        const FileProp known = list.find(entry.srcFile).value_or(entry);
        // A copy that may be newer there is judged by its time, or not at all.
        const qel::YesNo mode = known.peerMayBeNewer ? qel::YES : askPeer;
        if (!peerTime && mode == qel::YES) return;
        // The checkpoints' clients run here and have read them: another controller's are of the past.
        const bool mayPull = !renamed && !sync.isCheckpoint(entry);
        const SyncVerdict verdict = judge({.askPeer = mode,
                                           .local = local,
                                           .propagated = known.propagated,
                                           .dirty = known.dirty,
                                           .peerTime = peerTime.value_or(0),
                                           .mayPull = mayPull});
        switch (verdict) {
            case SyncVerdict::InStep: markInStep(entry, local, false); break;
            case SyncVerdict::SameSecond: markInStep(entry, local, true); break;
            case SyncVerdict::Push: push(entry); break;
            case SyncVerdict::Pull: pull(entry); break;
            case SyncVerdict::NothingToSend: markNothingToSend(entry); break;
        }
        if (renamed && mode == qel::YES) pullWhatPeerWouldHaveSent(entry);
    }

    // While the peer was the main, its source was on the way to this controller's destination.
    void pullWhatPeerWouldHaveSent(const FileProp& entry) {
        const LocalFile copy = examine(entry.destFile);
        if (copy.kind != LocalFile::File && copy.error != ENOENT) return;
        if (peerTimeOf(entry.srcFile).value_or(0) > copy.stamp().seconds) startPull(entry);
    }

    // Nothing once the peer has stopped answering.
    std::optional<std::time_t> peerTimeOf(const std::string& path) {
        const std::optional<std::time_t> time = peerAnswers() ? peerTimes(path) : std::nullopt;
        if (!time) peerTimes = nullptr;
        return time;
    }

    void markInStep(const FileProp& entry, const std::optional<FileStamp>& stamp, bool stillDue) {
        list.update(entry.srcFile, [&](FileProp& listed) {
            listed.markInStep(stamp);
            if (stillDue) listed.propagated.reset();
            listed.dirty = stillDue;
        });
    }

    void markNothingToSend(const FileProp& entry) {
        list.update(entry.srcFile, [](FileProp& listed) { listed.markNothingToSend(); });
    }

    void push(const FileProp& entry) {
        if (entry.hasHASramKey()) {
            LOG_PROGRESS(Severity::Info, "** [sync SRAM] %s: %d, %d", entry);
            storeInHASram(carrier, entry);
        }
        list.update(entry.srcFile, [](FileProp& listed) {
            listed.dirty = true;
            listed.peerMayBeNewer = false;
        });
        LOG_PROGRESS(Severity::Info, "** [sync PUSH] %s: %d, %d", entry);
        carrier.start(transferFor(entry, Transfer::Push, type), deadline);
    }

    void pull(const FileProp& entry) {
        list.setDirty(entry.srcFile, true);
        startPull(entry);
    }

    void startPull(const FileProp& entry) {
        QEL_LOG(Severity::Debug, "** [PULL] %s: %d, %d", entry.destFile, entry.lastMtime, entry.lastPropTime);
        carrier.start(transferFor(entry, Transfer::Pull, type), deadline);
    }

    const FullSync& sync;
    Carrier& carrier;
    FileList& list;
    qel::YesNo askPeer;
    FPropListType type;
    qel::Deadline deadline;
    Carrier::PeerTimes peerTimes;
};

void FullSync::syncFiles(qel::YesNo askPeer, qel::Deadline deadline) {
    QEL_LOG(Severity::Debug, "++ Start syncFiles()");
    const Running::Scope sync(running);
    // The peer may have lost any file since it was sent, or changed it, so each is due until it has been
    // compared, and none may be sent before.
    if (askPeer == qel::YES) {
        for (const FPropListType type : ALL_LISTS) lists[type].setAllAwaitingComparison();
    }
    for (const FPropListType type : ALL_LISTS) syncFilesWorker(askPeer, type, deadline);
    QEL_LOG(Severity::Debug, "++ Finish syncFiles()");
}

void FullSync::syncFilesWorker(qel::YesNo askPeer, FPropListType type, qel::Deadline deadline) {
    QEL_LOG(Severity::Debug, "++ syncFiles(%s, %d) ++", askPeer == qel::YES ? "qel::YES" : "qel::NO", type);
    const auto inTime = [&] { return std::chrono::steady_clock::now() < deadline; };
    if (lists[type].empty()) QEL_LOG(Severity::Debug, FPLIST_IS_EMPTY);
    if (lists[type].empty() || !inTime()) return;

    ListSync listSync(*this, askPeer, type, deadline);
    if (!listSync.peerAnswers()) {
        QEL_LOG(Severity::Err, RPC_CLIENT_CREATE_FAILED);
        // Nothing else may come to send them: a walk of the priority list waits for an entry that is dirty.
        lists[type].setAllDirty();
        return;
    }
    lists[type].forEach([&](const FileProp& entry) {
        listSync.visit(entry);
        return listSync.peerAnswers() && inTime();
    });
}

void FullSync::compareAgain() {
    for (const FPropListType type : ALL_LISTS) {
        if (!lists[type].anyAwaitingComparison()) continue;
        ListSync listSync(*this, qel::YES, type, qel::Deadline::max());
        if (!listSync.peerAnswers()) return;
        lists[type].forEach([&](const FileProp& entry) {
            if (entry.peerMayBeNewer) listSync.visit(entry);
            return listSync.peerAnswers();
        });
    }
}

bool FullSync::isCheckpoint(const FileProp& entry) const {
    return entry.srcFile.starts_with(checkpointPrefix);
}

void FullSync::noticeLostCheckpoints() {
    std::vector<FileProp> sent = lists[PRIORITY_LIST].entries();
    std::erase_if(sent, [this](const FileProp& entry) { return !isCheckpoint(entry) || !entry.propagated; });
    const Carrier::PeerTimes peerTimes = sent.empty() ? nullptr : carrier.connect();
    if (!peerTimes) return;

    for (const FileProp& entry : sent) {
        const std::optional<std::time_t> time = peerTimes(entry.destFile);
        if (!time) return;
        if (*time == 0) lists[PRIORITY_LIST].setDirty(entry.srcFile, true);
    }
}

std::vector<std::string> FullSync::filesDue() {
    std::vector<std::string> due;
    for (const FPropListType type : ALL_LISTS) {
        lists[type].forEach([&](const FileProp& entry) {
            const LocalFile file = examine(entry.srcFile);
            if (file.kind == LocalFile::Directory) lists[type].parseDir(entry);
            const bool changed = file.kind == LocalFile::File && entry.isDue(file.stamp());
            const bool removed = file.error == ENOENT && removalTravels(entry, type) && entry.lastMtime != 0;
            if (changed || removed) due.push_back(entry.srcFile);
            return true;
        });
    }
    return due;
}

}  // namespace propagation
