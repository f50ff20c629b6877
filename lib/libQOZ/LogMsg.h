#pragma once

#include <pthread.h>

#include <libQELMsg/Messages.h>
#include <libQOZ/LogManager.h>

// The logger's entry points with C linkage; each forwards to `logManager`. New code logs through QEL_LOG
// (Log.h), which knows the types of its arguments.

extern "C" {

// To log: lock msgPartsMutex, fill in the time, line, file and severity of msgParts, set msgAction, and
// call logMsg, which unlocks the mutex. Message 0 takes a format as its first argument.
extern pthread_mutex_t msgPartsMutex;
extern MsgParts_t msgParts;
extern int msgAction;

enum : int { MSG_LOG_ONLY = 0, MSG_LOG_AND_ECHO = 1 };

void logMsg(int number, ...);

// Logs raw console data. The caller locks consoleMutex, and consoleMsg unlocks it.
extern pthread_mutex_t consoleMutex;

void consoleMsg(const char* data, unsigned length);

void logMsgFromParts(MsgParts_t* parts);
int getCapturedMsg(MsgParts_t* out);
void setMsgCapture(int capture);

void setProgramTag(const char* tag);
void setDomainID(int domain);
void setDomainMsgType(int type);
void setPlatformType();
LogHandler setHandler(LogHandler handler);
void setFile(const char* output);
void setMode(int mode);
void setLevel(int level);
void readDotLogger();

// To DEBUG, or from there back to the level of the environment or the controller.
void toggleLoggerLevel();
}
