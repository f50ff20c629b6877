#include "propagation/walk/Walks.h"

#include "propagation/walk/EntryActions.h"

namespace propagation {
namespace {

// A directory's own time does not show what happens further down, so it always counts as changed.
bool hasChanged(const FileProp& entry, const LocalFile& file) {
    return file.kind != LocalFile::File || entry.isDue(file.stamp());
}

// Counts one pass; true if it is the one to act in.
bool countDown(FileProp& entry, const LocalFile& file) {
    const bool changed = hasChanged(entry, file);
    if (changed && file.kind == LocalFile::File) entry.dirty = true;
    if (entry.countdown > 0) {
        --entry.countdown;
        return false;
    }
    if (changed) entry.countdown = entry.interval;
    return changed;
}

// Such an entry is the full synchronisation's: pushed, or removed there, it could take the place of a
// newer copy.
bool awaitsComparison(const FileProp& entry) { return entry.peerMayBeNewer; }

}  // namespace

bool Walks::canBeServed(const FileProp& entry) const { return carrier.linkUp() || entry.hasHASramKey(); }

void Walks::filePropWorker(FPropListType type, const std::function<bool()>& superseded) {
    QEL_LOG(Severity::Debug, "++ filePropWorker(%d) ++", type);
    if (lists[type].empty()) QEL_LOG(Severity::Debug, FPLIST_IS_EMPTY);

    lists[type].forEach([&](const FileProp& entry) {
        if (superseded()) {
            QEL_LOG(Severity::Debug, "&&& Aborting propagation &&&");
            return false;
        }
        if (!carrier.failoverActivated()) return false;
        if (canBeServed(entry)) visitPeriodic(type, entry);
        return true;
    });
}

void Walks::visitPeriodic(FPropListType type, const FileProp& entry) {
    if (namesNoFile(entry)) {
        QEL_LOG(Severity::Debug, "++    filePropWorker(): NULL entry");
        lists[type].forget(entry.srcFile);
        return;
    }
    if (awaitsComparison(entry)) {
        storeChangeMadeHere(type, entry, "** [SRAM] %s: %d, %d");
        return;
    }
    QEL_LOG(Severity::Debug, "++    filePropWorker(): %s, %s, %d, %d, %d, %d", entry.srcFile, entry.destFile,
            entry.lastMtime, entry.countdown, entry.interval, entry.hasramKey);
    FileList& list = lists[type];
    const LocalFile file = examine(entry.srcFile);
    if (file.kind == LocalFile::Unexamined) {
        if (!file.gone()) QEL_LOG(Severity::Info, STAT_FAILED, entry.srcFile, file.error);
        if (file.gone() && !entry.isSystem) list.forget(entry.srcFile);
        return;
    }
    if (entry.countdown <= 0 && !hasChanged(entry, file)) return;

    bool act = false;
    list.update(entry.srcFile, [&](FileProp& listed) { act = countDown(listed, file); });
    if (!act) return;
    if (file.kind == LocalFile::Directory) {
        list.parseDir(entry);
        return;
    }
    if (entry.hasHASramKey()) storeChange(type, entry, "** [SRAM] %s: %d, %d");
    // A keyed entry goes to its transfer thread whatever it is: a link travels as the link.
    if (file.kind == LocalFile::File || (entry.hasHASramKey() && entry.isDue(file.stamp()))) {
        sendPeriodic(type, entry);
    } else {
        logNotSent(entry);
    }
}

// While the link is down a file stays due at every pass, but its content is given to the HA-SRAM once.
void Walks::storeChange(FPropListType type, const FileProp& entry, qel::LogFormat progress) {
    const std::optional<FileStamp> content = FileStamp::at(entry.srcFile);
    if (content && entry.storedInHASram == content) return;
    if (awaitsComparison(entry) && (!content || content == entry.beforeComparison)) return;

    LOG_PROGRESS(Severity::Info, progress, entry);
    if (storeInHASram(carrier, entry) && content) {
        lists[type].update(entry.srcFile, [&](FileProp& listed) { listed.storedInHASram = content; });
    }
}

// The HA-SRAM may hold the peer's copy, which may be the newer: only a change made here since the
// comparison was asked for may take its place. While the link is down nothing else would store it.
void Walks::storeChangeMadeHere(FPropListType type, const FileProp& entry, qel::LogFormat progress) {
    if (!entry.hasHASramKey()) return;
    const LocalFile file = examine(entry.srcFile);
    if (file.kind == LocalFile::File || file.kind == LocalFile::Link) storeChange(type, entry, progress);
}

void Walks::sendPeriodic(FPropListType type, const FileProp& entry) {
    const Transfer push = transferFor(entry, Transfer::Push, type);
    if (!entry.hasHASramKey()) {
        LOG_PROGRESS(Severity::Info, "** [QUEUE] %s: %d, %d", entry);
        carrier.enqueue(push);
        return;
    }
    LOG_PROGRESS(Severity::Info, "** [PUSH] %s: %d, %d", entry);
    carrier.start(push, qel::Deadline::max());
    LOG_PROGRESS(Severity::Debug, "** [PROP FINI] %s: %d, %d", entry);
}

bool Walks::priorityQueueWorker() {
    QEL_LOG(Severity::Debug, "++ priorityQueueWorker() ++");
    if (lists[PRIORITY_LIST].empty()) {
        QEL_LOG(Severity::Debug, FPLIST_IS_EMPTY);
        return false;
    }

    int sent = 0;
    bool heldBack = false;
    lists[PRIORITY_LIST].forEach([&](const FileProp& entry) {
        if (!carrier.failoverActivated()) return false;
        if (canBeServed(entry) && visitPriority(entry, heldBack)) ++sent;
        return true;
    });
    QEL_LOG(Severity::Info, "Propagated %d files from Priority Queue", sent);
    return heldBack;
}

// True if a push was tried. Only an entry with work left stays dirty, which asks for another pass.
bool Walks::visitPriority(const FileProp& entry, bool& heldBack) {
    if (namesNoFile(entry)) {
        QEL_LOG(Severity::Debug, "++ priorityQueueWorker(): NULL entry");
        lists[PRIORITY_LIST].forget(entry.srcFile);
        return false;
    }
    if (awaitsComparison(entry)) {
        storeChangeMadeHere(PRIORITY_LIST, entry, "++ priorityQueueWorker()->SRAM ...: %s: %d, %d");
        return false;
    }
    QEL_LOG(Severity::Info, "++ priorityQueueWorker(): %s, %s, %d, %d", entry.srcFile, entry.destFile,
            entry.lastMtime, entry.hasramKey);
    FileList& list = lists[PRIORITY_LIST];
    const LocalFile file = examine(entry.srcFile);
    if (file.kind == LocalFile::File) {
        if (!entry.isDue(file.stamp())) return false;
        list.setDirty(entry.srcFile, true);
        if (sendPriority(entry)) return true;
        heldBack = true;
        return false;
    }

    list.update(entry.srcFile, [](FileProp& listed) { listed.markNothingToSend(); });
    if (file.kind == LocalFile::Directory) {
        list.parseDir(entry);
    } else if (file.kind == LocalFile::Link) {
        if (entry.hasHASramKey())
            storeChange(PRIORITY_LIST, entry, "++ priorityQueueWorker()->SRAM ...: %s: %d, %d");
        logNotSent(entry);
    } else if (file.gone()) {
        handleGonePriorityFile(entry);
    } else {
        QEL_LOG(Severity::Info, STAT_FAILED, entry.srcFile, file.error);
    }
    return false;
}

void Walks::handleGonePriorityFile(const FileProp& entry) {
    QEL_LOG(Severity::Info, "++ priorityQueueWorker() Trying to %s", entry.destFile);
    if (entry.isSystem) return;
    QEL_LOG(Severity::Info, "++ priorityQueueWorker() Removing %s", entry.destFile);
    carrier.run(transferFor(entry, Transfer::Remove, PRIORITY_LIST));
}

// False if a lock has held the push back.
bool Walks::sendPriority(const FileProp& entry) {
    if (entry.hasHASramKey())
        storeChange(PRIORITY_LIST, entry, "++ priorityQueueWorker()->SRAM ...: %s: %d, %d");

    LOG_PROGRESS(Severity::Info, "++ priorityQueueWorker()->RCP...: %s: %d, %d", entry);
    const int result = carrier.run(transferFor(entry, Transfer::Push, PRIORITY_LIST));
    if (result == HELD_BACK) return false;
    if (result != 0 && entry.hasHASramKey()) {
        LOG_PROGRESS(Severity::Info, "++ priorityQueueWorker()->SRAM ...: %s: %d, %d", entry);
        if (carrier.storeInHASram(entry.hasramKey, entry.srcFile) != 0) {
            QEL_LOG(Severity::Warning, "Failed to propagate \"%s\"", entry.srcFile);
        }
    }
    const FileProp after = lists[PRIORITY_LIST].find(entry.srcFile).value_or(entry);
    LOG_PROGRESS(Severity::Info, "++ priorityQueueWorker()->PROP done: %s: %d, %d", after);
    return true;
}

}  // namespace propagation
