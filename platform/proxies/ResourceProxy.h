#pragma once

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Hardware.h>

// One of the hardware locks. It is held by a thread, and falls free when that thread or the daemon ends.
// Time-outs are in seconds, or qel::LOCK_WAIT.
class ResourceProxy : public qel::DaemonProxy {
public:
    using DaemonProxy::DaemonProxy;

    // Sets both the mode and the time-out.
    int registerClient(qel::LockModeEnum_t mode, int timeout) const;

    // LOCK_TIMEOUT if another thread holds it for longer than that.
    int lock(int timeout) const;
    int unlock() const;

    int getTimeout(int& timeout) const;
    int setTimeout(int timeout) const;
    int getLockMode(qel::LockModeEnum_t& mode) const;
    int setLockMode(qel::LockModeEnum_t mode) const;
};
