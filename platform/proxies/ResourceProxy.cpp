/*
 * Takes and releases a hardware lock through the daemon, and reads or sets its mode and time-out.
 */
#include <unistd.h>

#include <platform/proxies/Protocol.h>
#include <platform/proxies/ResourceProxy.h>

int ResourceProxy::registerClient(qel::LockModeEnum_t mode, int timeout) const {
    // If the mode is refused, the time-out is not sent; if the time-out is refused, the new mode
    // stays.
    const int rc = setLockMode(mode);
    return rc != 0 ? rc : setTimeout(timeout);
}

// The thread id identifies the holder, so `unlock` has to run in the thread that locked.
int ResourceProxy::lock(int timeout) const { return call(TorkMethod::Lock, std::tuple(gettid(), timeout)); }

int ResourceProxy::unlock() const { return call(TorkMethod::Unlock, std::tuple(gettid())); }

int ResourceProxy::getTimeout(int& timeout) const {
    return call(TorkMethod::GetLockTimeout, std::tuple(), timeout);
}

int ResourceProxy::setTimeout(int timeout) const {
    return call(TorkMethod::SetLockTimeout, std::tuple(timeout));
}

int ResourceProxy::getLockMode(qel::LockModeEnum_t& mode) const {
    return call(TorkMethod::GetLockMode, std::tuple(), mode);
}

int ResourceProxy::setLockMode(qel::LockModeEnum_t mode) const {
    return call(TorkMethod::SetLockMode, std::tuple(mode));
}
