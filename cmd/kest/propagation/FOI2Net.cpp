/*
 * Passes the operations of the service on to one Propagator and owns the threads that keep it
 * busy. The service's own thread starts three workers and then acts as a timer whose ticks wake
 * the list walks; the workers come back through pI2Net into the propagator's endless loops. A
 * transfer runs in the calling thread, starts in a thread of its own, or waits in a queue whose
 * worker needs a separate signal. The functions towards the end answer the peer: they unpack what
 * it has sent and report the owner of a file here.
 */
#include "propagation/FOI2Net.h"

#include <sys/stat.h>

#include <cstdlib>

#include <libQOZ/Log.h>
#include <platform/base/PathWalk.h>

#include "base/Globals.h"
#include "failover/FailoverMgr.h"
#include "propagation/Backup.h"
#include "propagation/Propagator.h"
#include "propagation/transfer/Archive.h"
#include "propagation/transfer/Courier.h"
#include "propagation/transfer/OwnersOnMain.h"
#include "rpc/Xdr.h"

using namespace std::chrono_literals;
using propagation::Transfer;

namespace {

// The loop runs on the object behind the global pI2Net, not on one handed to the thread, so that
// pointer has to be set before start().
class FOI2NetpropFileWorkerThread : public Thread {
public:
    FOI2NetpropFileWorkerThread() : Thread(0) {}
    using Thread::terminateAndWait;
    void threadFunction() override {
        QEL_LOG(Severity::Debug, "++ propFileWorkerThread ++");
        pI2Net->propFileWorker();
    }
};

class FOI2NetPriorityQueueThread : public Thread {
public:
    FOI2NetPriorityQueueThread() : Thread(0) {}
    using Thread::terminateAndWait;
    void threadFunction() override {
        QEL_LOG(Severity::Debug, "++ priorityQueueThread ++");
        pI2Net->priorityQueueListener();
    }
};

class FOI2NetFilePropThread : public Thread {
public:
    FOI2NetFilePropThread() : Thread(0) {}
    using Thread::terminateAndWait;
    void threadFunction() override {
        QEL_LOG(Severity::Debug, "++ filePropListenerThread ++");
        pI2Net->filePropListener();
    }
};

// One of each exists per process, so a second FOI2Net would share these threads, and destroying
// either object would stop them for both.
FOI2NetpropFileWorkerThread propFileWorkerThread;
FOI2NetPriorityQueueThread fPPriorityThread;
FOI2NetFilePropThread fPropListenerThread;

// Only the presence of a variable counts, so KEST_FPROP_30=0 still gives 30 s. With both set, the
// first test wins and the period is 20 s.
std::chrono::seconds propagationPeriod() {
    if (std::getenv("KEST_FPROP_20") != nullptr) return 20s;
    return std::getenv("KEST_FPROP_30") != nullptr ? 30s : 60s;
}

}  // namespace

// The activation state found here counts as already acted upon: failoverActivated() and
// failoverDeActivated() do nothing until the state differs from it.
FOI2Net::FOI2Net(KESTConfig& settings)
    : Thread(0),
      config(settings),
      propagator(std::make_unique<propagation::Propagator>(settings)),
      prevFailoverState(FailoverMgr::getFailoverActivationState()) {}

FOI2Net::~FOI2Net() {
    // The timer goes first, since it is the thread that starts the other three. The propagator is
    // destroyed only after this body, so it outlives the loops that run on it.
    terminateAndWait();
    propFileWorkerThread.terminateAndWait();
    fPPriorityThread.terminateAndWait();
    fPropListenerThread.terminateAndWait();
}

void FOI2Net::threadFunction() {
    QEL_LOG(Severity::Debug, "++ threadFunction() ++");
    propFileWorkerThread.start();
    fPPriorityThread.start();
    fPropListenerThread.start();
    while (true) {
        // The period is asked for again before each wait, and the first walk comes a whole period
        // after the start.
        qel::sleepFor(propagationPeriod());
        signalFProp();
    }
}

void FOI2Net::filePropListener() { propagator->filePropListener(); }
void FOI2Net::propFileWorker() { propagator->propFileWorker(); }
void FOI2Net::priorityQueueListener() { propagator->priorityQueueListener(); }

int FOI2Net::readConfigFile(FPropListType type) { return propagator->lists.readConfigFile(type); }

// A change from off to on also asks for a priority pass; a repeated call does not.
void FOI2Net::startFP() { propagator->setEnabled(true); }
void FOI2Net::stopFP() { propagator->setEnabled(false); }
void FOI2Net::setHASramState(bool reachable) { hasramState = reachable; }
void FOI2Net::getHASramState(bool& reachable) { reachable = hasramState; }
// Sets the state without the catching up of i2NetUp(), which would afterwards find the link up
// already and return early.
void FOI2Net::setI2NetState(bool up) { propagator->transfers.setLinkUp(up); }
void FOI2Net::getI2NetState(bool& up) { up = propagator->transfers.linkUp(); }
void FOI2Net::setPrevFailoverState(bool activated) { prevFailoverState = activated; }
void FOI2Net::getPrevFailoverState(bool& activated) { activated = prevFailoverState; }

void FOI2Net::enablePropagation() {
    QEL_LOG(Severity::Debug, "++   Enabling file propagation");
    startFP();
}

void FOI2Net::disablePropagation() {
    QEL_LOG(Severity::Debug, "++   Disabling file propagation");
    stopFP();
}

int FOI2Net::signalFProp() {
    propagator->signalFProp();
    return 0;
}

int FOI2Net::signalPropFileQueue() {
    propagator->signalPropFileQueue();
    return 0;
}

int FOI2Net::signalPriorityQueue() {
    propagator->signalPriorityQueue();
    return 0;
}

int FOI2Net::pushFile(const char* src, const char* dest, FPropListType list, char action) {
    if (action != Transfer::Push && action != Transfer::Remove) {
        QEL_LOG(Severity::Debug, "Undefined action: %d", action);
        return 0;
    }
    // Copying the paths may exhaust the memory, which becomes MEM_ALLOC_FAILED here. A result of 0
    // does not prove that the transfer waits: enqueue() drops it, with a log line, while failover
    // is deactivated.
    return qel::reportingAllocationFailure("FP_rcp_t", MEM_ALLOC_FAILED, [&] {
        propagator->enqueue({static_cast<Transfer::Action>(action), src, dest, list});
        return 0;
    });
}

int FOI2Net::pushFile2(const char* src, const char* dest, unsigned& threadId, FPropListType list,
                       qel::YesNo direction, qel::YesNo /*listLocked*/) {
    const auto action = direction == qel::YES ? Transfer::Push : Transfer::Pull;
    return qel::reportingAllocationFailure("**p", MEM_ALLOC_FAILED, [&] {
        return propagator->transfers.start({action, src, dest, list}, threadId);
    });
}

int FOI2Net::rcpIt(const char* src, const char* dest, FPropListType list, qel::YesNo /*listLocked*/) {
    // A missing path is not a directory either, so it goes to run() as a single transfer, whose
    // result tells the caller.
    const propagation::LocalFile found = propagation::examine(src);
    if (found.kind != propagation::LocalFile::Directory) {
        return propagator->transfers.run({Transfer::Push, src, dest, list});
    }

    // An archive holds one file, so a directory goes file by file.
    bool allArrived = true;
    const bool opened = propagation::forEachFileBelow(src, [&](const std::string& path) {
        // Keeps the part of the path below src. With src "/a/b" and dest "/c/d", the file
        // "/a/b/x/y" loses its first four characters and goes to "/c/d/x/y".
        const std::string onPeer = dest + path.substr(std::string_view(src).size());
        // After the first failure the remaining files are still visited, but no longer sent.
        allArrived = allArrived && propagator->transfers.run({Transfer::Push, path, onPeer, list}) == 0;
    });
    // A directory without files gives 0, because nothing has failed; one that cannot be opened is
    // a failure although no transfer ran.
    return opened && allArrived ? 0 : KEST_PROPAGATION_FAILED;
}

int FOI2Net::rcpItFromSpare(const char* src, const char* dest, FPropListType list,
                            qel::YesNo /*listLocked*/) {
    return propagator->transfers.run({Transfer::Pull, src, dest, list});
}

int FOI2Net::removeRemoteSCFile(const char* path) {
    // A removal needs only the path on the peer, so the source and the list keep their defaults.
    return propagator->transfers.run({.action = Transfer::Remove, .dest = path});
}

void FOI2Net::syncFiles(qel::YesNo askPeer) { propagator->syncFiles(askPeer); }
void FOI2Net::pushLastChanges() { propagator->pushLastChanges(); }

int FOI2Net::backupSC() { return propagation::Backup(config, propagator->transfers).run(); }

int FOI2Net::finishBackupSC(const char* archive) { return propagation::restoreBackup(archive); }

int FOI2Net::finishrcpIt(const char* work, const char* src, const char* dest) {
    QEL_LOG(Severity::Debug, "++ finishrcpIt(%s, %s, %s) ++", work, src, dest);
    const auto unpack = [&] {
        const bool placed = propagation::unpackArchive(propagator->transfers.commands(), work, src, dest,
                                                       propagation::askingTheMain(config));
        return placed ? 0 : int{KEST_PROPAGATION_FAILED};
    };
    const int rc = qel::reportingAllocationFailure("execObj", MEM_ALLOC_FAILED, unpack, Severity::Notice);
    if (rc == 0) return 0;
    // The peer gets the same number whether the unpacking failed or the memory ran out. Only the
    // log tells them apart, by the reference to the code.
    QEL_LOG(Severity::Warning, KEST_PROPAGATION_FAILED, src,
            rc == MEM_ALLOC_FAILED ? propagation::referToCode(rc) : "");
    return KEST_PROPAGATION_FAILED;
}

// The peer asks of the object that the path names, walked as every other path is.
int FOI2Net::getFileOwnership(const char* path, fo_file_ownership_result& ownership) {
    struct stat file {};
    if (const int error = qel::statWalked(path, file)) {
        QEL_LOG(Severity::Notice, STAT_FAILED, path, error);
        // The ids are set to -1 so that a failed answer cannot be taken for owner 0, which is
        // root.
        ownership = {STAT_FAILED, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
        return 0;
    }
    ownership = {0, file.st_uid, file.st_gid};
    return 1;
}

bool getFileStatus(const char* path, long* modified) {
    struct stat file {};
    *modified = qel::statWalked(path, file) == 0 ? file.st_mtime : 0;
    // A path that cannot be examined shows only as time 0, and so compares as older than a file
    // dated after 1970.
    return true;
}
