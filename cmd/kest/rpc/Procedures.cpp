// The server's side of each procedure. The result tells the dispatcher whether to reply.

#include <libKEST/KESTExec.h>

#include "propagation/FOI2Net.h"
#include "rpc/Bodies.h"

bool_t systemstatusproc_1_svc(systemstatus_rsp* status, svc_req*) {
    getLocalSystemStatus(status);
    return TRUE;
}

bool_t takeoverproc_1_svc(char* reason, int* result, svc_req*) {
    *result = takeover(reason);
    return TRUE;
}

bool_t syncfilesystemsproc_1_svc(void*, svc_req*) {
    // Halts this controller, so the reply below is seldom sent.
    KESTExec().exec({"/sbin/uadmin", "2", "0"}, {.uid = 0});
    return TRUE;
}

bool_t starttakeovertimerproc_1_svc(void*, svc_req*) {
    startTakeoverTimer();
    return TRUE;
}

// The return value of getFileStatus() decides whether a reply is sent; the time itself travels in
// modified.
bool_t focfilestatus_1_svc(char* path, long* modified, svc_req*) { return getFileStatus(path, modified); }

bool_t iscsbcurrentlyoffproc_1_svc(u_int board, u_int* off, svc_req*) {
    *off = isCSBCurrentlyOff(board) ? 1 : 0;
    return TRUE;
}

bool_t isexbcurrentlyoffproc_1_svc(u_int board, u_int* off, svc_req*) {
    *off = isEXBCurrentlyOff(board) ? 1 : 0;
    return TRUE;
}

bool_t kestproc_fileownership_1_svc(char* path, fo_file_ownership_result_t* ownership, svc_req*) {
    // Zero, for a file that could not be examined, means silence: the peer learns of it only by
    // its time-out.
    return getFileOwnership(path, ownership);
}

// The outcome travels in result and the reply is sent whatever it is, so a failure reaches the
// peer as a code and not as silence.
bool_t kestproc_finish_backupsc_1_svc(char* archive, int* result, svc_req*) {
    *result = finishBackupSC(archive);
    return TRUE;
}

bool_t setfoactivationstate_1_svc(int state, void*, svc_req*) {
    setFOActivationState(state);
    return TRUE;
}

// The string must come from malloc(), since the dispatcher frees it once the reply is out.
bool_t kestproc_get_remote_qelversion_1_svc(char** version, svc_req*) {
    getQELVersion(version);
    return TRUE;
}

bool_t kestproc_get_remote_fo_status_1_svc(fo_result_status_t* status, svc_req*) {
    getRemoteFOStatus(status);
    return TRUE;
}

// The three strings belong to the decoded request and are freed after the reply, so nothing may
// keep pointers to them beyond this call.
bool_t kestproc_finish_rcpit_1_svc(char* work, char* source, char* destination, int* result, svc_req*) {
    *result = finishrcpIt(work, source, destination);
    return TRUE;
}
