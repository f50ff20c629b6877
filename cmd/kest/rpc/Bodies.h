#pragma once

#include "rpc/Xdr.h"

// What the peer's calls do here; the start-up shell connects them to the singletons. They run on the RPC
// thread, one at a time. What a body puts into a result comes from malloc(), and is released after the reply.

extern "C" {

void getLocalSystemStatus(SysStatusRPCType* status);
int takeover(char* reason);
void startTakeoverTimer();
bool isCSBCurrentlyOff(unsigned board);
bool isEXBCurrentlyOff(unsigned board);
int finishBackupSC(char* archive);
void setFOActivationState(int state);
void getQELVersion(char** version);
void getRemoteFOStatus(fo_status* status);
int finishrcpIt(char* work, char* source, char* destination);

// Non-zero when the file could be examined.
int getFileOwnership(char* path, fo_file_ownership_result* ownership);
}
