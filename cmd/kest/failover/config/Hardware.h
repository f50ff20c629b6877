#pragma once

#include <optional>

#include <platform/proxies/ResourceProxy.h>

// What the operations on the controller's hardware have in common.

// While it lives, a hardware lock is waited for without limit. Failures are logged and make no difference.
class PatientLock {
public:
    explicit PatientLock(TORKOBJECTID object);
    PatientLock(const PatientLock&) = delete;
    PatientLock& operator=(const PatientLock&) = delete;
    ~PatientLock();

private:
    ResourceProxy lock;
    std::optional<int> savedTimeout;
};

// Reads which of the controller's console-bus ports are enabled; the proxy's result.
int readPortEnables(unsigned& enables);

// 0 if the master port of controller `sc` is among them, else PIV_CBUS_ENABLES_DISABLED, logged.
int checkMasterPort(unsigned enables, unsigned sc);
