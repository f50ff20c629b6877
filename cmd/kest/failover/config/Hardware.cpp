/*
 * Shared helpers that lengthen a lock's timeout for a scope and check whether a controller's
 * console-bus port is enabled.
 */
#include "failover/config/Hardware.h"

#include <libQOZ/Log.h>
#include <platform/proxies/ConsoleBusCommProxy.h>
#include <platform/proxies/SelfTest.h>

PatientLock::PatientLock(TORKOBJECTID object) : lock(object, TORK_DOOR) {
    int timeout = 0;
    if (lock.getTimeout(timeout) != 0) {
        QEL_LOG(Severity::Info, "Unable to retrieve lock timeout value");
    } else if (lock.setTimeout(qel::LOCK_WAIT) != 0) {
        QEL_LOG(Severity::Info, "Unable to set lock timeout value to LOCK_WAIT");
    } else {
        // Saved only once the new timeout is in force, so the destructor restores nothing that was
        // not changed.
        savedTimeout = timeout;
    }
}

PatientLock::~PatientLock() {
    if (savedTimeout && lock.setTimeout(*savedTimeout) != 0) {
        QEL_LOG(Severity::Info, "Unable to set lock timeout value to %d sec.", *savedTimeout);
    }
}

int readPortEnables(unsigned& enables) {
    return ConsoleBusCommProxy(TorkObject::ControllerBus, TORK_DOOR)
        .getInt(ControllerBus::PortEnables, enables);
}

int checkMasterPort(unsigned enables, unsigned sc) {
    // The range test must come first, as it guards the table index. A table entry of 4 would test
    // bit 0x10.
    if (sc < qel::SC_COUNT && (enables & (1U << piv_mport_csb_mport[sc])) != 0) return 0;
    QEL_LOG(Severity::Err, PIV_CBUS_ENABLES_DISABLED);
    return PIV_CBUS_ENABLES_DISABLED;
}
