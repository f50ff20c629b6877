#pragma once

#include <vector>

#include <platform/proxies/ResourceProxy.h>

// Holds hardware locks until it is destroyed, on the thread that took them.
class AutoLock {
public:
    AutoLock(qel::LockModeEnum_t lockMode, int seconds, qel::RetryThrowReturn restartPolicy)
        : mode(lockMode), timeout(seconds), onRestart(restartPolicy) {}
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;
    ~AutoLock();

    // 0 once the lock is held. With qel::THROW, Status::ServerRestarted is thrown as an int.
    int lock(TORKOBJECTID id);

private:
    qel::LockModeEnum_t mode;
    int timeout;
    qel::RetryThrowReturn onRestart;
    std::vector<ResourceProxy> held;
};
