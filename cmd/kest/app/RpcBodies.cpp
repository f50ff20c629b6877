/*
 * Forwards remote calls to the failover manager and to pI2Net through the global pointers, which
 * must be set before the first call arrives.
 */
#include "base/Globals.h"
#include "failover/FailoverMgr.h"
#include "propagation/FOI2Net.h"
#include "rpc/Bodies.h"

// The manager fills in its own status type, which toRPC() then turns into the one that travels.
void getLocalSystemStatus(SysStatusRPCType* status) {
    SystemStatusType local;
    pFMgr->getLocalSystemStatus(local);
    *status = toRPC(local);
}

// The takeover timer is stopped before the takeover begins.
int takeover(char* reason) {
    pFMgr->stopTakeoverTimer();
    return pFMgr->doTakeover(true, reason);
}

void startTakeoverTimer() { pFMgr->startTakeoverTimer(); }

bool isCSBCurrentlyOff(unsigned board) { return pFMgr->isCSBCurrentlyOff(board, qel::NO); }

bool isEXBCurrentlyOff(unsigned board) { return pFMgr->isEXBCurrentlyOff(board); }

// Any state other than qel::ON counts as not on.
void setFOActivationState(int state) { pFMgr->followMainsActivation(qel::onIf(state == qel::ON)); }

void getQELVersion(char** version) { pFMgr->getQELVersion(*version); }

void getRemoteFOStatus(fo_status* status) { pFMgr->getRemoteFOStatus(*status); }

int getFileOwnership(char* path, fo_file_ownership_result* ownership) {
    return pI2Net->getFileOwnership(path, *ownership);
}

int finishBackupSC(char* archive) { return pI2Net->finishBackupSC(archive); }

int finishrcpIt(char* work, char* source, char* destination) {
    return pI2Net->finishrcpIt(work, source, destination);
}
