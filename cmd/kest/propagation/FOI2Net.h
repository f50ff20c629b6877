#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <libQOZ/DoorService.h>
#include <platform/base/Types.h>

#include "base/FOStaleDataMgr.h"
#include "base/Mutex.h"
#include "base/Thread.h"
#include "propagation/FPropListType.h"

class KESTConfig;
struct fo_file_ownership_result;

namespace propagation {
class Propagator;
}

// File propagation: keeps the spare's copies of the listed files in step with the main's. It is door
// service 4 and, as a thread, the timer of the periodic walks.
//
// Any thread may call any operation. Results are 0 or a message number, and failures are logged. No list
// is locked while a file travels, so the `listLocked` arguments make no difference.
class FOI2Net : public DoorService, public Thread {
public:
    using FPropListType = propagation::FPropListType;
    using enum propagation::FPropListType;

    // `settings` must outlive the object.
    explicit FOI2Net(KESTConfig& settings);
    ~FOI2Net() override;

    void methodDispatch() override;
    void threadFunction() override;

    // Reads the system or the user list file anew.
    int readConfigFile(FPropListType type);

    void startFP();
    void stopFP();

    // The same, announced in the log.
    void enablePropagation();
    void disablePropagation();

    void setHASramState(bool reachable);
    void getHASramState(bool& reachable);
    void setI2NetState(bool up);
    void getI2NetState(bool& up);
    void setPrevFailoverState(bool activated);
    void getPrevFailoverState(bool& activated);

    // Each wakes a worker, unless propagation is off or failover is deactivated. A priority pass that
    // cannot run now is made up for later.
    int signalFProp();
    int signalPropFileQueue();
    int signalPriorityQueue();

    // Queues a push (action 0) or a removal on the peer (1). The caller signals the queue.
    int pushFile(const char* src, const char* dest, FPropListType list, char action);

    // Starts a push (direction YES) or a pull in a thread of its own, waiting while ten others run.
    // Transfers to one destination never overlap, and a push that fails is repeated later.
    int pushFile2(const char* src, const char* dest, unsigned& threadId, FPropListType list,
                  qel::YesNo direction, qel::YesNo listLocked);

    // A push, a pull and a removal in the calling thread. Each ends in bounded time.
    int rcpIt(const char* src, const char* dest, FPropListType list, qel::YesNo listLocked);
    int rcpItFromSpare(const char* src, const char* dest, FPropListType list, qel::YesNo listLocked);
    int removeRemoteSCFile(const char* path);

    int backupSC();

    // What the peer asks for by RPC. getFileOwnership gives 1 when it has an answer, else 0.
    int finishrcpIt(const char* work, const char* src, const char* dest);
    int finishBackupSC(const char* archive);
    int getFileOwnership(const char* path, fo_file_ownership_result& ownership);

    // Full synchronisation. YES compares with the peer's files and pulls the newer ones; NO only pushes.
    // Its last transfers may still run when it returns. What it cannot send stays due for the walks.
    void syncFiles(qel::YesNo askPeer);

    // For a main that gives up its role, in place of syncFiles(NO): does that, and waits until every
    // change and removal is on the peer, for at most two thirds of the takeover timer. Logs what did not
    // arrive. It works with propagation off. Stop acknowledging changes before calling it.
    void pushLastChanges();

    void syncHASramFiles(qel::YesNo restore);

    // The listed files that syncHASramFiles would restore from the key.
    std::vector<std::string> keyedFiles(int key);

    int i2NetUp();
    int i2NetDown();
    int haSramUp();
    int haSramDown();
    int failoverActivated();
    int failoverDeActivated();

    // The endless loops of the three worker threads.
    void filePropListener();
    void propFileWorker();
    void priorityQueueListener();

private:
    bool noteActivationChange();
    bool catchUpIfStale();
    void clearStaleMarker();
    void discardWhatMainHasSent();

    KESTConfig& config;
    FOStaleDataMgr files;
    std::unique_ptr<propagation::Propagator> propagator;

    Mutex hasramEventMutex;  // Two threads report the same CSB, and only one may set the RAM up.
    std::atomic<bool> hasramState = true;
    std::atomic<bool> prevFailoverState;
};

// The modification time of `path` itself, or 0. Always true.
extern "C" bool getFileStatus(const char* path, long* modified);
