#pragma once

#include <list>

#include <libKEST/fmshare.h>
#include <libQELMsg/Messages.h>
#include <libQOZ/DoorClient.h>
#include <platform/base/Paths.h>
#include <platform/base/QELCLIErrCode.h>

// Failover control and status. Threads may share one object.
//
// A result is the service's status word, or getQELCLIErrCode of what went wrong on the way. `extCode`
// takes the message number when the service answers CLI_ERROR, and is left alone otherwise. While the
// daemon is down a call waits and tries again, after 5, 50, 500 and 5000 seconds.
class FailoverMgrProxy : public DoorClient {
public:
    // Throws the int -DOORCLIENTINIT_FAILED when it cannot be bound. The daemon need not run yet.
    explicit FailoverMgrProxy(const char* door = KEST_DOOR);

    QELCLIErrCode getRole(qel::RoleType& role, int& extCode);
    QELCLIErrCode activateFailover(int& extCode);
    QELCLIErrCode getFailoverState(qel::YesNo& activated, qel::YesNo& enabled, int& extCode);

    // On the MAIN only; CLI_NOT_READY elsewhere.
    QELCLIErrCode deactivateFailover(int& extCode);
    QELCLIErrCode forceFailover(int& extCode);

    // Both append to the list.
    QELCLIErrCode getFODisablingFaultList(std::list<fmshare::FOFaultType>& faults, int& extCode);
    QELCLIErrCode getXNetIfList(std::list<fmshare::XNetIfType>& interfaces, int& extCode);

    // YES makes the test fail, NO clears that. The result is the door call's own, not a status word.
    int injectFault(fmshare::TestType test, qel::YesNo inject);

    QELCLIErrCode getQELVersions(fmshare::QELVersions& versions, int& extCode);

    // This controller, then the other if it answers. Whatever the result, the caller owns the new list
    // `controllers` (fmshare::releaseFOStatus) and `srams` (delete). An early failure leaves `srams` as it
    // was, so pass it null.
    QELCLIErrCode getFOStatus(std::list<fmshare::FOSCStatusEntry>*& controllers, qel::YesNo& phaseLocked,
                              std::list<fmshare::FOHASRAMStatusEntry>*& srams, int& extCode);
};
