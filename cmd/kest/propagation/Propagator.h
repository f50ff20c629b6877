#pragma once

#include <atomic>

#include "base/Semaphore.h"
#include "propagation/PropagationQueue.h"
#include "propagation/Running.h"
#include "propagation/lists/Lists.h"
#include "propagation/transfer/Transfers.h"
#include "propagation/walk/FullSync.h"
#include "propagation/walk/Walks.h"

class KESTConfig;

namespace propagation {

// The pieces behind FOI2Net, and when each of them runs. Any thread may call; each of the three endless
// loops has one thread, and waits for its signal at a cancellation point.
class Propagator : Carrier {
public:
    explicit Propagator(const KESTConfig& settings) : transfers(settings, lists), config(settings) {}

    void setEnabled(bool enabled);

    void signalFProp();
    void signalPropFileQueue();
    void signalPriorityQueue();

    void filePropListener();
    void propFileWorker();
    void priorityQueueListener();

    void enqueue(const Transfer& transfer) override;
    void syncFiles(qel::YesNo askPeer);
    void pushLastChanges();

    Lists lists;
    PropagationQueue queue;
    Transfers transfers;

private:
    bool failoverActivated() override;
    bool linkUp() override { return transfers.linkUp(); }
    PeerTimes connect() override;
    int run(const Transfer& transfer) override { return transfers.runInPass(transfer); }
    void start(const Transfer& transfer, qel::Deadline deadline) override;
    int storeInHASram(hasramshare::HASramKey key, const std::string& path) override;

    bool periodicWorkAllowed() const { return fpEnabled && !fullSync.syncRunning(); }
    void makeUpForPriorityPass();
    void yieldToPriorityPass();
    void pushCommandListAgain(qel::Deadline deadline);
    std::vector<std::string> filesNotArrived();

    // Wakes a worker once, however often it is signalled meanwhile.
    class Signal {
    public:
        void post() {
            if (!pending.exchange(true)) semaphore.post();
        }
        void wait() {
            semaphore.wait();
            pending = false;
        }

    private:
        std::atomic<bool> pending = false;
        Semaphore semaphore;
    };

    const KESTConfig& config;
    Walks walks{lists, *this};
    FullSync fullSync{lists, *this};

    std::atomic<bool> fpEnabled = false;
    Signal fPropSem;
    Signal propFileQueueSem;
    Signal prioritySem;
    Running priorityRunning;
};

}  // namespace propagation
