#pragma once

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <libKEST/cmdsyncshare.h>
#include <libKEST/fmshare.h>
#include <libQELMsg/Messages.h>
#include <platform/os/Spawn.h>

// Helpers of the daemon. Any thread may call them; they log their own failures.

namespace qel {

// kestRshCommand with a time limit, at which no status has come back. A remote shell to a peer that is dead
// or frozen never ends by itself.
int rshCommand(const std::string& host, const std::string& command, int& exitStatus, TimeLimit timeLimit);

// A cmdsyncshare::CmdSync_t that owns its strings.
struct CmdSyncEntry {
    std::string command;
    std::string param;
    int descriptor = 0;
    int interimId = 0;
    long uid = 0;
    long gid = 0;

    bool operator==(const CmdSyncEntry&) const = default;
};

// Reads "uid:gid:command:param:interimId:descriptor". False for an invalid line; the fields read until
// then stay in `entry`.
bool parseCmdSyncEntry(std::string_view line, CmdSyncEntry& entry);

}  // namespace qel

extern "C" {

// The daemon's user, and the file in which the peer's commands lie until they are restarted. Both strings
// are the library's, for the life of the process.
std::string* kestUsername();
std::string* kestCmdSyncRemotePath();

// Runs a shell command with system_safe: its exit code, the number of the signal that killed it, or
// SYSTEM_FAILED when it could not be run or left a core file. For null: non-zero if there is a shell.
int kestSystem(const char* command);

// Has the shell of `host` run `command` (quote its words with qel::shellQuote), logged in as the caller's
// effective user. No local shell sees either. `exitStatus` is the command's, or -1 when none came back.
//   0                    the command ended with status 0
//   -1                   with another status; or it is empty, and nothing was run
//   KEST_BAD_EXIT_CODE   no status came back: the command may or may not have run
//   PIPE_OPEN_FAILED, PIPE_CLOSE_FAILED   the remote shell could not be started, or collected
int kestRshCommand(const std::string& host, const std::string& command, int& exitStatus);

// 0 if `at` is not at a ':'. Else `*next` is the following ':', and the result is 1 for an empty field
// between the two, 0 for one with characters, -1 (and null) when no ':' follows.
int kestIsItemEmpty(const char* at, char** next);

// `out` is `in` without white space and without one final '/'. Gives `in`.
const char* kestStripSpaces(const char* in, std::string& out);

// As qel::parseCmdSyncEntry: 0, -1 or MEM_ALLOC_FAILED. Whatever the result, `command` and `param` are
// null or the caller's to release with delete[].
int kestParseCmdSyncEntry(const char* line, cmdsyncshare::CmdSync_t* entry);

// Starts a thread that runs the commands of the restart file, each as its user, and removes the file.
// 0 or a message number. The thread has to ask the daemon for the valid users, which is refused once
// failover is deactivated; so this waits, for a bounded time, until it has that answer or needs none.
// Hold no lock that the command-synchronisation service takes.
int kestRestartCmdSync();

// What that thread does, as a start routine. The argument is ignored, and the result is null.
void* cmdRestartThreadFunc(void* unused);

// Four empty containers, and an entry that is not tested and does not point to them yet. 0 or
// MEM_ALLOC_FAILED; either way the caller deletes all five, of which those not made are null.
int allocateFOStatus(std::list<fmshare::FODiskStatusEntry>*& disks, fmshare::FOMemoryStatusEntry*& memory,
                     std::vector<MANCommunityEntry>*& communities,
                     std::list<fmshare::FOCBusStatusEntry>*& consoleBus, fmshare::FOSCStatusEntry*& entry);
}
